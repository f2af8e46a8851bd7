// The program entry: a workbench window without command-line words, one batch job with them.

#include "platform/Display.h"
#include "platform/DynamicLibrary.h"
#include "platform/QtDiagnostics.h"
#include "platform/TerminationSignals.h"
#include "shell/BatchRun.h"
#include "shell/Main.h"
#include "shell/OutcomeReport.h"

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
    // An integration may ask for a one-line report of how a batch run ended, however it ends.
    const std::filesystem::path outcomeReport = batchRun ? shell::outcomeReportFile() : std::filesystem::path();
    const auto endedBeforeTheJob = [&](platform::Messages& messages, const std::string& error) {
        messages.reportError(error);
        shell::writeOutcomeReport(outcomeReport, shell::outcomeLine({shell::BatchOutcome::Kind::Error, error}), messages);
        return 1;
    };

    std::unique_ptr<platform::Messages> messages;
    try {
        messages = platform::createSessionMessages();
    } catch (const platform::MessagesChoiceError& error) {
        return endedBeforeTheJob(*platform::createDisplayMessages(), error.what());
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
        shell::runBatchJob(MainFrm, *messages, outcomeReport);
    } catch (const std::exception& error) {
        return endedBeforeTheJob(*messages, error.what());
    } catch (...) {
        return endedBeforeTheJob(*messages, "unexpected error");
    }
}
