/*
 * Picks one setting out of a list of key=value lines by comparing prefixes, and cuts the value to
 * a fixed length in characters by way of QString.
 */
#include "database/ServerSettings.h"

#include <QString>

namespace ridgemark::database {

namespace {

constexpr qsizetype kLongestValue = 100;
constexpr char kDatabaseNamePrefix[] = "DATABASE NAME=";

}  // namespace

std::string scanServerSetting(const std::vector<std::string>& lines, std::string_view key)
{
    const std::string keyPrefix = std::string(key) + "=";
    const bool serverName = key == "SERVER NAME";
    std::string found;
    for (const std::string& line : lines) {
        std::size_t valueStart = 0;
        if (serverName && line.starts_with(kDatabaseNamePrefix))
            valueStart = sizeof kDatabaseNamePrefix - 1;
        else if (line.starts_with(keyPrefix))
            valueStart = keyPrefix.size();
        else
            continue;
        // Characters, not bytes: the lines are UTF-8 inside the program.
        const QString value = QString::fromStdString(line.substr(valueStart)).left(kLongestValue);
        // There is no break here: a later hit with nothing after its "=" also replaces the value,
        // so "" can mean an empty setting too.
        found = value.toStdString();
    }
    return found;
}

}  // namespace ridgemark::database
