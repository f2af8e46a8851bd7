/*
 * Builds the ordered list of name and value pairs from the settings, and lets callers swap the
 * database, look up a value or print the list.
 */
#include "database/ConnectionParams.h"

#include <algorithm>
#include <stdexcept>

namespace ridgemark::database {

ConnectionParams ConnectionParams::fromSettings(const platform::Settings& settings)
{
    ConnectionParams params;
    params.entries_ = {
        {"Database", settings.databaseLocation},
        {"User_Name", settings.userName},
        {"Password", settings.password},
        {"SQLDialect", "1"},
        {"DriverID", "FB"},
    };
    return params;
}

// Works by position: the list must come from fromSettings, which puts Database first, as front()
// needs a non-empty list.
void ConnectionParams::setDatabase(std::string location) { entries_.front().second = std::move(location); }

const std::string& ConnectionParams::value(const std::string& name) const
{
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    if (found == entries_.end())
        throw std::out_of_range("no connection parameter " + name);
    return found->second;
}

// An empty password gives "Password=" and a set one "Password=*****", so a reader sees whether
// there is one but not its length.
std::vector<std::string> ConnectionParams::describe() const
{
    std::vector<std::string> lines;
    for (const auto& [name, value] : entries_)
        lines.push_back(name + "=" + (name == "Password" ? std::string(value.empty() ? "" : "*****") : value));
    return lines;
}

}  // namespace ridgemark::database
