/*
 * Turns the environment's setting into a choice by exact, case-sensitive comparison; an unset
 * variable becomes an empty string and so leaves the choice to the display.
 */
#include "platform/MessagesChoice.h"

#include "platform/Environment.h"

#include <string_view>

namespace ridgemark::platform {

MessagesChoice MessagesChoice::fromEnvironment()
{
    return fromValue(environmentValue("RIDGEMARK_MESSAGES").value_or(std::string()));
}

MessagesChoice MessagesChoice::fromValue(const std::string& value)
{
    constexpr std::string_view recordPrefix = "record:";
    MessagesChoice choice;
    choice.value = value;
    if (value.empty())
        choice.kind = Kind::ByDisplay;
    else if (value == "dialog")
        choice.kind = Kind::Dialog;
    else if (value == "console")
        choice.kind = Kind::Console;
    else if (value.starts_with(recordPrefix)) {
        choice.kind = Kind::Record;
        // "record:out.txt" gives "out.txt"; a bare "record:" is still Record, with an empty path.
        choice.recordFile = value.substr(recordPrefix.size());
    } else
        choice.kind = Kind::NotAccepted;
    return choice;
}

}  // namespace ridgemark::platform
