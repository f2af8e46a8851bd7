/*
 * Reads environment variables, copying each value so the result does not depend on getenv's
 * storage.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace ridgemark::platform {

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

}  // namespace ridgemark::platform
