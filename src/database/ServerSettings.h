#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ridgemark::database {

// The value of a key in the parameter lines of a database alias ("SERVER NAME=..."). Every
// line is scanned and a later hit replaces an earlier one, so the last hit wins. A line is a
// hit when it begins with the key and "=", or, for the key "SERVER NAME", with
// "DATABASE NAME=". The value is at most 100 characters after the "=" (for "DATABASE NAME="
// characters 15 to 114), not trimmed. Letter case counts. "" when no line is a hit.
std::string scanServerSetting(const std::vector<std::string>& lines, std::string_view key);

}  // namespace ridgemark::database
