#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ridgemark::database {

// One place where the Firebird client library may be: the file tested for existence and
// the path the driver link is given when it exists.
struct ClientLibraryPlace {
    std::string tested;
    std::string path;
    bool operator==(const ClientLibraryPlace&) const = default;
};

// The 14 places of the Windows client library, in the order they are tried: fbclient.dll
// in the current folder and in the program's folder, then fbclient.dll and gds32.dll in the
// Windows folder's SYSWOW64, the Firebird 2.0 to 3.0 folders under "Program Files (x86)"
// and "Program Files" on the Windows folder's drive, and system32.
std::vector<ClientLibraryPlace> windowsClientLibraryPlaces(std::string_view currentFolder,
                                                           std::string_view programFolder,
                                                           std::string_view windowsFolder);

// The places on Linux, in order: the current folder, the program's folder, then the
// system's library folders, each with libfbclient.so.2 and then libfbclient.so.
std::vector<ClientLibraryPlace> linuxClientLibraryPlaces(const std::filesystem::path& currentFolder,
                                                         const std::filesystem::path& programFolder,
                                                         const std::vector<std::filesystem::path>& libraryFolders);

// The system's library folders, most specific first.
std::vector<std::filesystem::path> systemLibraryFolders();

// The path of the first place whose tested file exists; "" when none does.
std::string firstExistingPlace(const std::vector<ClientLibraryPlace>& places,
                               const std::function<bool(const std::string&)>& exists);

}  // namespace ridgemark::database
