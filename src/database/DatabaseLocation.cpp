/*
 * Splits a location string into its file path and its server by looking for "://" first and then
 * for the first colon. Both functions test in the same order, so they agree on which locations are
 * local.
 */
#include "database/DatabaseLocation.h"

namespace ridgemark::database {

std::filesystem::path databaseFileOf(std::string_view location)
{
    if (const auto scheme = location.find("://"); scheme != std::string_view::npos) {
        // inet://server[:port]/path: the path after the server.
        const std::string_view rest = location.substr(scheme + 3);
        const auto slash = rest.find('/');
        return slash == std::string_view::npos ? std::filesystem::path() : std::filesystem::path(rest.substr(slash + 1));
    }
    const auto colon = location.find(':');
    // A colon after a single letter is a drive ("C:\dados\SISTEMA.FDB"), not a server.
    if (colon == std::string_view::npos || colon == 1)
        return std::filesystem::path(location);
    // Only the first colon splits, so "srv:C:\d\a.fdb" keeps its drive.
    return std::filesystem::path(location.substr(colon + 1));
}

std::optional<ServerAddress> serverOf(std::string_view location)
{
    if (const auto scheme = location.find("://"); scheme != std::string_view::npos) {
        std::string_view server = location.substr(scheme + 3);
        // The path goes first, or a drive's colon in it would be taken for the port's.
        server = server.substr(0, server.find('/'));
        const auto colon = server.rfind(':');
        if (colon == std::string_view::npos)
            return ServerAddress{std::string(server), {}};
        return ServerAddress{std::string(server.substr(0, colon)), std::string(server.substr(colon + 1))};
    }
    const auto colon = location.find(':');
    if (colon == std::string_view::npos || colon == 1)
        return std::nullopt;
    const std::string_view server = location.substr(0, colon);
    const auto slash = server.find('/');
    if (slash == std::string_view::npos)
        return ServerAddress{std::string(server), {}};
    // "srv/3050:/d/a.fdb" gives host "srv" and port "3050".
    return ServerAddress{std::string(server.substr(0, slash)), std::string(server.substr(slash + 1))};
}

bool isWindowsDrivePath(std::string_view path)
{
    // The length test guards the indexing; "C:a.fdb" fails for want of a slash.
    return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))
        && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace ridgemark::database
