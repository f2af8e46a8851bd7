#pragma once

#include <filesystem>
#include <string>

namespace ridgemark::platform {

// RIDGEMARK_MESSAGES, read once: where the session's messages go instead of where the display
// decides. "dialog", "console" or "record:<file>"; unset (or empty) leaves it to the display;
// anything else is not accepted (said when the messages are made, see createSessionMessages).
struct MessagesChoice {
    enum class Kind { ByDisplay, Dialog, Console, Record, NotAccepted };

    Kind kind = Kind::ByDisplay;
    std::filesystem::path recordFile;  // Record: the file named after "record:" (may be empty)
    std::string value;                 // as given, for the messages that name it

    static MessagesChoice fromEnvironment();
    static MessagesChoice fromValue(const std::string& value);
};

}  // namespace ridgemark::platform
