// The program entry: a workbench window without command-line words, one batch job with them.

#include "platform/ConsoleMessages.h"
#include "platform/Display.h"
#include "platform/DynamicLibrary.h"
#include "platform/Environment.h"
#include "platform/Settings.h"
#include "platform/QtDiagnostics.h"
#include "platform/TerminationSignals.h"
#include "shell/BatchRun.h"
#include "shell/Main.h"
#include "shell/OutcomeReport.h"
#include "shell/RecordedRun.h"
#include "shell/SelfCheck.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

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

// The office system's words are the job's alone: Qt never sees them, so a word such as
// "-style" cannot change what the program does.
struct QtArguments {
    explicit QtArguments(char* program) : argv{program, nullptr} {}
    int argc = 1;
    char* argv[2];
};

int runWorkbench(char* program, const platform::MessagesChoice& messagesChoice)
{
    // A signal ends the workbench too, but never inside an uninterruptible section (between
    // the renames of a search database's pair of files, say).
    platform::TerminationSignals::blockInThisThread();
    const platform::TerminationSignals termination([](int) {
        platform::ConsoleMessages(std::cerr).reportError("interrupted");
        std::fflush(nullptr);
        std::_Exit(1);
    });
    // Without a display nothing of Qt's is started: its own notes (about a runtime folder, say)
    // would come before the program's. A choice of messages that cannot be had is said once
    // Qt runs, in a box when the display shows one (a box needs Qt's application first).
    std::unique_ptr<platform::Messages> messages;
    std::optional<std::string> choiceError;
    try {
        messages = platform::createSessionMessages(messagesChoice);
    } catch (const platform::MessagesChoiceError& error) {
        choiceError = error.what();
        messages = std::make_unique<platform::ConsoleMessages>(std::cerr);
    }
    if (const std::string why = platform::whyNoVisibleDisplay(); !why.empty()) {
        if (choiceError)
            messages->reportError(*choiceError);
        // Nobody would ever see the window, and nothing would end it.
        messages->reportError("the workbench window needs a display, and there is none (" + why + "); the batch "
                              "jobs INSERE and PROCURA run without one");
        return 1;
    }
    platform::allowOffscreenFallback(true);
    QtArguments arguments(program);
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setApplicationName(QString::fromUtf8(platform::kApplicationTitle));
    if (const auto why = platform::settleStartedPlatform()) {
        platform::ConsoleMessages(std::cerr).reportError("the workbench window needs a display, and none could be "
                                                         "used (" + *why + "); the batch jobs INSERE and PROCURA "
                                                         "run without one");
        return 1;
    }
    if (choiceError) {
        platform::createDisplayMessages()->reportError(*choiceError);
        return 1;
    }
    try {
        auto loaded = platform::Settings::load();
        for (const std::string& note : loaded.notes)
            messages->showMessage(note);
        shell::RecordedRun noJob;
        shell::AppEnvironment environment{std::move(loaded.settings), *messages, noJob, {}, platform::programFolder()};
        shell::TMainFrm MainFrm(environment);
        showCentred(MainFrm);
        return QApplication::exec();
    } catch (const std::exception& error) {
        messages->reportError(error.what());
        return 1;
    }
}

// Every way out of a batch run goes through `run`, which ends the process.
[[noreturn]] void runBatch(char* program, const shell::JobWords& words, const platform::MessagesChoice& messagesChoice)
{
    // Before any library starts a thread, so that every thread leaves these signals to the
    // run's own handling; from here on a signal ends the run.
    platform::TerminationSignals::blockInThisThread();
    platform::ignoreBrokenPipes();
    shell::BatchRun run(words, shell::outcomeReportFile(), messagesChoice);
    // The error stream of a batch run carries the program's messages only.
    platform::keepQtDiagnosticsOffTheErrorStream();

    // Before Qt starts, the earlier answers go: nothing Qt does at its start can then leave
    // one to be read as this run's. What fails here is said once the messages are chosen.
    std::exception_ptr setUpFailure;
    std::optional<platform::LoadedSettings> loaded;
    try {
        loaded = platform::Settings::load();
        run.useSettings(loaded->settings, platform::Settings::defaultSettingsFile());
    } catch (...) {
        setUpFailure = std::current_exception();
    }
    try {
        run.clearEarlierAnswers();
    } catch (...) {
        // Said with any other error that ends the run (BatchRun keeps it).
        if (!setUpFailure)
            setUpFailure = std::current_exception();
    }

    // A platform that cannot start leaves the run without a display, never ends it.
    platform::allowOffscreenFallback(platform::hasVisibleDisplay());
    QtArguments arguments(program);
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setApplicationName(QString::fromUtf8(platform::kApplicationTitle));
    const std::optional<std::string> noDisplay = platform::settleStartedPlatform();

    std::unique_ptr<platform::Messages> messages;
    try {
        if (!run.messageRecordUsable())
            messages = platform::createDisplayMessages();
        else if (noDisplay && !noDisplay->empty() && messagesChoice.kind == platform::MessagesChoice::Kind::Dialog)
            throw platform::MessagesChoiceError("RIDGEMARK_MESSAGES=dialog needs a display, and none could be used ("
                                                + *noDisplay + "): nobody would see its message boxes; use console "
                                                "or record:<file>, or leave it unset");
        else
            messages = platform::createSessionMessages(messagesChoice);
    } catch (const platform::MessagesChoiceError& error) {
        messages = platform::createDisplayMessages();
        run.useMessages(*messages);
        run.endWithError(error.what());
    }
    run.useMessages(*messages);
    run.sayWhatTheWordsAre();

    try {
        if (setUpFailure)
            std::rethrow_exception(setUpFailure);
        for (const std::string& note : loaded->notes)
            messages->showMessage(note);
        shell::AppEnvironment environment{std::move(loaded->settings), *messages, run, words, platform::programFolder()};
        shell::TMainFrm MainFrm(environment);
        try {
            MainFrm.processa_parametros();
            MainFrm.Database1.close();
        } catch (const std::exception& error) {
            // Nothing uncommitted stays behind, and the other desks are let go before anyone
            // reads the error.
            MainFrm.letGoOfTheDatabaseAfterAnError();
            const std::string explanation = MainFrm.explanationOf(error);
            run.endWithError(error, explanation.empty() ? nullptr : &explanation);
        }
        run.end();
    } catch (const std::exception& error) {
        run.endWithError(error);
    } catch (...) {
        run.endWithError("unexpected error");
    }
}

// The jobs' lines come from the same table as the reading of the words.
std::string usage()
{
    return
        "Usage:\n"
        "  ridgemark                        the workbench window for the reader and its search engine\n"
        "                                   (needs a display)\n"
        "  " + shell::JobWords::usageOf(shell::Job::Insere) + "\n"
        "                                   enrols one finger of a client, unless it is stored already\n"
        "  " + shell::JobWords::usageOf(shell::Job::Procura) + "\n"
        "                                   writes the code of the client the finger belongs to\n"
        "  ridgemark --check                checks this desk's set-up, from the folder the office system\n"
        "                                   starts Ridgemark in, and says what to fix; changes nothing\n"
        "  ridgemark --help | --version\n"
        "\n"
        "The first word is taken in any letter case; a name filter with blanks is one word (quote it);\n"
        "\"_\" is no filter. The exit status is 0 for every outcome a job handles and 1 when it gives no\n"
        "answer; RIDGEMARK_OUTCOME=<file> asks for a one-line report of the outcome. The settings, the\n"
        "files and every outcome are in the manual page: man ridgemark\n";
}

// Words for a person at a terminal, never for the office system: answered before any set-up.
std::optional<int> answerTerminalWords(const std::vector<std::string>& words)
{
    if (words.empty())
        return std::nullopt;
    if (words.front() == "--help" || words.front() == "-h") {
        std::cout << usage();
        return 0;
    }
    if (words.front() == "--version" || words.front() == "-V") {
        std::cout << "ridgemark " RIDGEMARK_VERSION "\n";
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (const auto answered = answerTerminalWords(words))
        return *answered;
    // The settings that the environment gives outside the settings file, read once.
    const platform::MessagesChoice messagesChoice = platform::MessagesChoice::fromEnvironment();
    if (words.size() == 1 && words.front() == "--check")
        return shell::runSelfCheck(argv[0], messagesChoice, std::cout);
    if (!words.empty())
        runBatch(argv[0], shell::JobWords(words), messagesChoice);
    return runWorkbench(argv[0], messagesChoice);
}
