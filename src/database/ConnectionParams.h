#pragma once

#include "platform/Settings.h"

#include <string>
#include <utility>
#include <vector>

namespace ridgemark::database {

// The connection's parameter list, in its order: Database, User_Name, Password,
// SQLDialect, DriverID. The first three come from the installation's settings.
class ConnectionParams {
public:
    static ConnectionParams fromSettings(const platform::Settings& settings);

    // Replaces the first entry, "Database=...".
    void setDatabase(std::string location);

    const std::string& value(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

    // The list as "Name=Value" lines for people to read; the password never appears.
    std::vector<std::string> describe() const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace ridgemark::database
