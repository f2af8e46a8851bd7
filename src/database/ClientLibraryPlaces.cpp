/*
 * Builds ordered lists of paths where the Firebird client may lie, one for Windows and one for
 * Linux, and picks the first that exists. The list builders only put text together and never touch
 * the disk; the existence test is passed in by the caller. Order is priority, so moving an entry
 * can change which client is chosen.
 */
#include "database/ClientLibraryPlaces.h"

namespace ridgemark::database {

namespace fs = std::filesystem;

std::vector<ClientLibraryPlace> windowsClientLibraryPlaces(std::string_view currentFolder,
                                                           std::string_view programFolder,
                                                           std::string_view windowsFolder)
{
    const std::string w(windowsFolder);
    // The first letter of the Windows folder: "C:\Windows" gives "C", which the loop below extends
    // to "C:\Program Files (x86)" and so on.
    const std::string drive = w.empty() ? std::string() : w.substr(0, 1);
    // The program's folder as Windows gives it, ending in a backslash.
    std::string program(programFolder);
    // A drive root such as "C:\" already ends in a separator and must not get a second one.
    if (!program.empty() && program.back() != '\\' && program.back() != '/')
        program += '\\';

    auto same = [](std::string path) { return ClientLibraryPlace{path, path}; };
    // The first place is tested by its full path but handed on as the bare name, so loading it
    // goes through the system's library search. For the others both are the same.
    std::vector<ClientLibraryPlace> places{
        {"fbclient.dll", std::string(currentFolder) + "\\fbclient.dll"},
        same(program + "fbclient.dll"),
        same(w + "\\SYSWOW64\\fbclient.dll"),
        same(w + "\\SYSWOW64\\gds32.dll"),
    };
    for (const char* programFiles : {":\\Program Files (x86)", ":\\Program Files"}) {
        // Two roots times four versions give 8 places; with the 4 above and the 2 below that makes
        // 14. The 3.0 entry has no "bin" folder.
        for (const char* firebird : {"\\Firebird\\Firebird_2_0\\bin\\fbclient.dll", "\\Firebird\\Firebird_2_1\\bin\\fbclient.dll",
                                     "\\Firebird\\Firebird_2_5\\bin\\fbclient.dll", "\\Firebird\\Firebird_3_0\\fbclient.dll"})
            places.push_back(same(drive + programFiles + firebird));
    }
    places.push_back(same(w + "\\system32\\fbclient.dll"));
    places.push_back(same(w + "\\system32\\gds32.dll"));
    return places;
}

std::vector<ClientLibraryPlace> linuxClientLibraryPlaces(const fs::path& currentFolder, const fs::path& programFolder,
                                                         const std::vector<fs::path>& libraryFolders)
{
    std::vector<fs::path> folders{currentFolder, programFolder};
    folders.insert(folders.end(), libraryFolders.begin(), libraryFolders.end());
    std::vector<ClientLibraryPlace> places;
    for (const fs::path& folder : folders) {
        // An unknown folder is left out; joined with the name it would give a bare file name, not
        // a place.
        if (folder.empty())
            continue;
        for (const char* name : {"libfbclient.so.2", "libfbclient.so"}) {
            const std::string path = (folder / name).string();
            places.push_back({path, path});
        }
    }
    return places;
}

std::vector<fs::path> systemLibraryFolders()
{
#if defined(__x86_64__)
    // Debian-style systems keep libraries in a folder named after the processor. On other
    // processors the name stays empty and those two folders are skipped.
    const std::string multiarch = "x86_64-linux-gnu";
#elif defined(__aarch64__)
    const std::string multiarch = "aarch64-linux-gnu";
#elif defined(__i386__)
    const std::string multiarch = "i386-linux-gnu";
#elif defined(__arm__)
    const std::string multiarch = "arm-linux-gnueabihf";
#else
    const std::string multiarch;
#endif
    std::vector<fs::path> folders{"/usr/local/lib"};
    if (!multiarch.empty()) {
        folders.push_back("/usr/lib/" + multiarch);
        folders.push_back("/lib/" + multiarch);
    }
    for (const char* folder : {"/usr/lib64", "/usr/lib", "/lib64", "/lib", "/opt/firebird/lib"})
        folders.emplace_back(folder);
    return folders;
}

std::string firstExistingPlace(const std::vector<ClientLibraryPlace>& places,
                               const std::function<bool(const std::string&)>& exists)
{
    for (const ClientLibraryPlace& place : places)
        if (exists(place.tested))
            return place.path;
    // The caller must take "" as nothing found. ClientLibrary::load() would read an empty path as
    // the system default.
    return {};
}

}  // namespace ridgemark::database
