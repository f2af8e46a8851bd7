#pragma once

#include "database/ClientLibraryPlaces.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "shell/JobWords.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::shell {

class JobRun;

// What the program is given when it starts: its settings, how it talks to the person at
// the reader, the run it belongs to (a batch run with words; see JobRun), its command-line
// words (after the program path), its own folder, where the vendor libraries are looked for
// first, and the system's library folders, where the Firebird client library is looked for
// last.
struct AppEnvironment {
    platform::Settings settings;
    platform::Messages& messages;
    JobRun& run;
    JobWords words;
    std::filesystem::path programFolder;
    std::vector<std::filesystem::path> libraryFolders = database::systemLibraryFolders();
};

}  // namespace ridgemark::shell
