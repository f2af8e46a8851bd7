#pragma once

#include "FakeVendorLog.h"
#include "ScopedEnvironment.h"
#include "TestFolder.h"
#include "platform/RecordingMessages.h"
#include "shell/Main.h"
#include "shell/RecordedRun.h"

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
            shell::AppEnvironment{settings, messages, run, std::move(words), libraryFolder});
        return *window;
    }

    // The window with the build's simulated reader, taking the steps of the script; the
    // messages of the window's creation are forgotten.
    shell::TMainFrm& createWithReader(const std::string& script, std::vector<std::string> words = {})
    {
        environment.set("RIDGEMARK_READER_SCRIPT", script);
        shell::TMainFrm& made = create(binaryFolder(), std::move(words));
        messages.clear();
        return made;
    }

    // How many samples the search engine holds.
    std::uint32_t engineCount()
    {
        std::uint32_t count = 0;
        window->biometricLibrary().search.NBioAPI_GetDataCountFromIndexSearchDB(&count);
        return count;
    }

    ScopedEnvironment environment;
    TestFolder folder;
    // The installation's settings the window is made with (its system folder is the test's).
    platform::Settings settings;
    FakeVendorLog log{folder / "calls.log"};
    platform::RecordingMessages messages;
    shell::RecordedRun run;
    std::unique_ptr<shell::TMainFrm> window;
};

}  // namespace ridgemark::testing
