/*
 * Loads shared libraries through the Windows loader or the POSIX dl functions, with one of two
 * parallel sets of definitions chosen at compile time. Both load functions return either an object
 * that owns the module handle or, through failed, one with a null handle and a reason. Addresses
 * from procedure stay usable only while the library is loaded, so its owner must outlive their
 * use.
 */
#include "platform/DynamicLibrary.h"

#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace ridgemark::platform {

namespace fs = std::filesystem;

DynamicLibrary::~DynamicLibrary() { unload(); }

// The source gives up its handle, so its destructor cannot unload the library that now belongs
// here.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), loadError_(std::move(other.loadError_))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        loadError_ = std::move(other.loadError_);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::failed(std::string why)
{
    DynamicLibrary library;
    // An empty reason gets a fixed text, because an empty loadError means that loading did not
    // fail.
    library.loadError_ = why.empty() ? std::string("cannot be loaded") : std::move(why);
    return library;
}

#ifdef _WIN32

DynamicLibrary DynamicLibrary::loadFile(const fs::path& file)
{
    if (HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
        return DynamicLibrary(module);
    return failed("error " + std::to_string(::GetLastError()));
}

DynamicLibrary DynamicLibrary::loadByBareName(std::string_view bareName, const fs::path&)
{
    const std::wstring name(bareName.begin(), bareName.end());
    // These flags define the whole search, so neither the current directory nor PATH is looked in.
    if (HMODULE module = ::LoadLibraryExW(
            name.c_str(), nullptr,
            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS))
        return DynamicLibrary(module);
    return failed("error " + std::to_string(::GetLastError()));
}

void* DynamicLibrary::procedure(const char* name) const
{
    if (!handle_)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::unload()
{
    if (handle_)
        ::FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

fs::path DynamicLibrary::file() const
{
    if (!handle_)
        return {};
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(static_cast<HMODULE>(handle_), buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, length));
}

std::string sharedObjectName(std::string_view bareName) { return std::string(bareName); }

fs::path programFolder()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, length)).parent_path();
}

#else

namespace {

std::string loaderError()
{
    // Reading the message also clears it, so dlerror is called once and its text copied.
    const char* error = ::dlerror();
    return error ? std::string(error) : std::string();
}

}  // namespace

DynamicLibrary DynamicLibrary::loadFile(const fs::path& file)
{
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a
    // later call.
    if (void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
        return DynamicLibrary(handle);
    return failed(loaderError());
}

DynamicLibrary DynamicLibrary::loadByBareName(std::string_view bareName, const fs::path& programFolder)
{
    const std::string soName = sharedObjectName(bareName);
    std::error_code ignored;
    const fs::path besideProgram = programFolder / soName;
    // A library found here that fails to load ends the attempt; the system search is not tried. An
    // empty folder skips the test, which would otherwise look in the current directory.
    if (!programFolder.empty() && fs::is_regular_file(besideProgram, ignored))
        return loadFile(besideProgram);
    // A name without a slash makes the loader search its own path list, which holds no
    // current directory unless the user put one there.
    if (void* handle = ::dlopen(soName.c_str(), RTLD_NOW | RTLD_LOCAL))
        return DynamicLibrary(handle);
    return failed(loaderError());
}

void* DynamicLibrary::procedure(const char* name) const
{
    if (!handle_)
        return nullptr;
    return ::dlsym(handle_, name);
}

void DynamicLibrary::unload()
{
    // The handle is cleared as it is passed on, so a second unload, or the destructor afterwards,
    // does nothing.
    if (handle_)
        ::dlclose(std::exchange(handle_, nullptr));
}

fs::path DynamicLibrary::file() const
{
    link_map* map = nullptr;
    if (!handle_ || ::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return fs::path(map->l_name);
}

std::string sharedObjectName(std::string_view bareName)
{
    std::string_view stem = bareName;
    // "a.dll" becomes "liba.so", while ".dll" alone is too short to strip and becomes
    // "lib.dll.so". A mixed-case ".Dll" is kept.
    if (stem.size() > 4) {
        const std::string_view extension = stem.substr(stem.size() - 4);
        if (extension == ".dll" || extension == ".DLL")
            stem.remove_suffix(4);
    }
    return "lib" + std::string(stem) + ".so";
}

fs::path programFolder()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // loadByBareName takes the empty path as having no program folder to look in.
    return error ? fs::path() : executable.parent_path();
}

#endif

}  // namespace ridgemark::platform
