#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ridgemark::platform {

// A loaded shared library; unloads it when destroyed. Empty when loading failed.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library file at exactly this path.
    static DynamicLibrary loadFile(const std::filesystem::path& file);

    // Loads a library by its Windows bare name ("NBioBSP.dll"): first from the program's
    // folder, then through the system's library search path. The current directory is
    // never searched, so nobody can plant a library there.
    static DynamicLibrary loadByBareName(std::string_view bareName,
                                         const std::filesystem::path& programFolder);

    bool isLoaded() const { return handle_ != nullptr; }
    // Why loading failed, as the system's loader says it ("" when it did not fail).
    const std::string& loadError() const { return loadError_; }
    // The exported procedure of that exact name, or null when absent or not loaded.
    void* procedure(const char* name) const;
    // The file the library was loaded from, as the loader found it; empty when not loaded.
    std::filesystem::path file() const;
    void unload();

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    static DynamicLibrary failed(std::string why);
    void* handle_ = nullptr;
    std::string loadError_;
};

// The file name under which this system keeps the library that Windows calls bareName:
// "NBioBSP.dll" is "libNBioBSP.so" here.
std::string sharedObjectName(std::string_view bareName);

// The folder of the running program.
std::filesystem::path programFolder();

}  // namespace ridgemark::platform
