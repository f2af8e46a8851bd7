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
    return std::filesystem::path(location.substr(colon + 1));
}

}  // namespace ridgemark::database
