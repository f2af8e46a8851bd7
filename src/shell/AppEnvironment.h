#pragma once

#include "database/ClientLibraryPlaces.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "shell/JobWords.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::shell {

class BatchRun;

// What the program is given when it starts: its settings, how it talks to the person at
// the reader, its command-line words (after the program path), its own folder, where
// the vendor libraries are looked for first, the system's library folders, where the
// Firebird client library is looked for last, and, in a run with words, the batch run that
// ends it (none in tests that drive the window themselves).
struct AppEnvironment {
    platform::Settings settings;
    platform::Messages& messages;
    JobWords words;
    std::filesystem::path programFolder;
    std::vector<std::filesystem::path> libraryFolders = database::systemLibraryFolders();
    BatchRun* batchRun = nullptr;
};

}  // namespace ridgemark::shell
