#pragma once

#include <optional>
#include <string>

namespace ridgemark::platform {

// The value of an environment variable of the program, or nothing when it is unset or empty:
// an empty variable counts as unset, for every variable the program reads.
std::optional<std::string> environmentValue(const char* name);

}  // namespace ridgemark::platform
