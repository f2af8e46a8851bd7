#pragma once

#include "platform/Messages.h"
#include "platform/Settings.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::shell {

// What the program is given when it starts: its settings, how it talks to the person at
// the reader, its command-line words (after the program path) and its own folder, where
// the vendor libraries are looked for first.
struct AppEnvironment {
    platform::Settings settings;
    platform::Messages& messages;
    std::vector<std::string> words;
    std::filesystem::path programFolder;
};

}  // namespace ridgemark::shell
