// The program entry: a workbench window without command-line words, one batch job with them.

#include "platform/Display.h"
#include "platform/DynamicLibrary.h"
#include "platform/QtDiagnostics.h"
#include "platform/TerminationSignals.h"
#include "shell/BatchRun.h"
#include "shell/Main.h"

#include <QApplication>
#include <QScreen>
#include <exception>

using namespace ridgemark;

namespace {

void showCentred(QWidget& window)
{
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
}

}  // namespace

int main(int argc, char** argv)
{
    // The office system's words are the job's alone: Qt never sees them, so a word such as
    // "-style" cannot change what the program does.
    const std::vector<std::string> words(argv + 1, argv + argc);
    const bool batchRun = !words.empty();
    if (batchRun) {
        // Before any library starts a thread, so that every thread leaves these signals to
        // the batch run's own handling.
        platform::TerminationSignals::blockInThisThread();
        // The error stream of a batch run carries the program's messages only.
        platform::keepQtDiagnosticsOffTheErrorStream();
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    platform::selectOffscreenPlatformWithoutDisplay();
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QString::fromUtf8(platform::kApplicationTitle));
    std::unique_ptr<platform::Messages> messages;
    try {
        messages = platform::createSessionMessages();
    } catch (const platform::MessagesChoiceError& error) {
        platform::createDisplayMessages()->reportError(error.what());
        return 1;
    }
    if (words.empty() && !platform::hasVisibleDisplay()) {
        // Nobody would ever see the window, and nothing would end it.
        messages->reportError("the workbench window needs a display, and there is none (no DISPLAY or "
                              "WAYLAND_DISPLAY, or QT_QPA_PLATFORM draws offscreen); the batch jobs INSERE and "
                              "PROCURA run without one");
        return 1;
    }

    try {
        auto loaded = platform::Settings::load();
        for (const std::string& note : loaded.notes)
            messages->showMessage(note);
        shell::AppEnvironment environment{std::move(loaded.settings), *messages, words, platform::programFolder()};
        shell::TMainFrm MainFrm(environment);
        if (!batchRun) {
            showCentred(MainFrm);
            return QApplication::exec();
        }
        shell::runBatchJob(MainFrm, *messages);
    } catch (const std::exception& error) {
        messages->reportError(error.what());
    } catch (...) {
        messages->reportError("unexpected error");
    }
    return 1;
}
