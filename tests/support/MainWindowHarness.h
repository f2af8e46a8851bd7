#pragma once

#include "FakeVendorLog.h"
#include "TestFolder.h"
#include "platform/RecordingMessages.h"
#include "shell/Main.h"

#include <memory>
#include <string>
#include <vector>

namespace ridgemark::testing {

// A main window made as the program makes it, in a test folder of its own (with a
// SYS_INFO.INI), with recorded messages and the reader libraries of the given folder.
class MainWindowHarness {
public:
    MainWindowHarness() { folder.write("SYS_INFO.INI", "BASE DE DADOS:/dados/SISTEMA.FDB\r\n"); }

    shell::TMainFrm& create(const std::filesystem::path& libraryFolder, std::vector<std::string> words = {})
    {
        settings.systemFolder = folder / "windows";
        window = std::make_unique<shell::TMainFrm>(
            shell::AppEnvironment{settings, messages, std::move(words), libraryFolder});
        return *window;
    }

    TestFolder folder;
    // The installation's settings the window is made with (its system folder is the test's).
    platform::Settings settings;
    FakeVendorLog log{folder / "calls.log"};
    platform::RecordingMessages messages;
    std::unique_ptr<shell::TMainFrm> window;
};

}  // namespace ridgemark::testing
