#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ridgemark::database {

// The database file that a Firebird location names, as a path on this machine: the path of
// "server:path", "server/port:path" and "inet://server[:port]/path", or the location itself
// when it is a plain path (a drive letter included). Whether the file is here is not looked
// at; an empty location names nothing.
std::filesystem::path databaseFileOf(std::string_view location);

// The server a Firebird location names, and its port ("" for the default one); nothing for a
// plain path, which is opened on this machine.
struct ServerAddress {
    std::string host;
    std::string port;
};
std::optional<ServerAddress> serverOf(std::string_view location);

// "C:\\..." or "C:/...": a path as a Windows office writes it, with its drive letter.
bool isWindowsDrivePath(std::string_view path);

}  // namespace ridgemark::database
