/*
 * Stands in for the user in tests: each message, question, error or dialog request becomes an
 * event, and questions and dialogs take their answers from queues that the test fills. The calls
 * go through record, which appends to the list in memory, then to the log file if one is named,
 * and then calls onEvent. The log is opened anew for each event, so another process can follow it
 * while the program runs, and readLog turns its lines back into events.
 */
#include "platform/RecordingMessages.h"

#include "platform/Errors.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ridgemark::platform {

namespace {

// Used in both directions: record looks a name up by the value of Kind, and readLog turns a
// position back into a Kind, so the order must match the enum.
constexpr std::array<const char*, 5> kKindNames = {"message", "question", "error", "process",
                                                   "filedialog"};

// One event per line: kind, TAB, text with backslash, CR and LF escaped.
std::string escape(const std::string& text)
{
    // A tab stays as it is, because readLog splits at the first tab only and no kind name holds
    // one.
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\r': escaped += "\\r"; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string unescape(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char next = text[++i];
        plain += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return plain;
}

// Opens the log to append, never waiting (a pipe without a reader would keep the run for
// ever) and never writing into anything but a regular file. Returns the descriptor, or -1
// with the reason.
int openLog(const std::filesystem::path& file, std::string& why)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) {
        why = errno == ENXIO ? "it is a pipe that nobody reads, not a regular file" : std::strerror(errno);
        return -1;
    }
    struct stat status {};
    // Checked on the open descriptor, not on the path, so the answer holds for the very file that
    // will be written.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        why = "it is not a regular file (a pipe, a device or a socket)";
        return -1;
    }
    return descriptor;
}

}  // namespace

RecordingMessages::RecordingMessages(std::filesystem::path logFile) : logFile_(std::move(logFile))
{
    if (logFile_.empty())
        throw InOutError("no message log file is named");
    std::error_code error;
    if (std::filesystem::is_directory(logFile_, error))
        throw InOutError("the message log " + logFile_.string() + " is a folder");
    std::string why;
    // Opened here only to create the file and prove it writable; record opens it again for each
    // event.
    const int descriptor = openLog(logFile_, why);
    if (descriptor < 0)
        throw InOutError("the message log " + logFile_.string() + " cannot be written: " + why);
    ::close(descriptor);
}

void RecordingMessages::record(Kind kind, const std::string& text)
{
    Event event{kind, text};
    {
        const std::lock_guard lock(recording_);
        events_.push_back(event);
        if (!logFile_.empty()) {
            std::string why;
            if (const int descriptor = openLog(logFile_, why); descriptor >= 0) {
                const std::string line =
                    std::string(kKindNames[static_cast<std::size_t>(kind)]) + '\t' + escape(text) + '\n';
                [[maybe_unused]] const ssize_t written = ::write(descriptor, line.data(), line.size());
                ::close(descriptor);
            }
        }
    }
    // Called after the lock is released: the mutex is not recursive, and a callback may itself
    // cause another event to be recorded.
    if (onEvent)
        onEvent(event);
}

void RecordingMessages::showMessage(const std::string& text) { record(Kind::Message, text); }

bool RecordingMessages::askYesNo(const std::string& text)
{
    // Recorded before the queue is looked at, so onEvent can still supply the answer to this very
    // question.
    record(Kind::Question, text);
    if (yesNoAnswers.empty())
        return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

void RecordingMessages::reportError(const std::string& text) { record(Kind::Error, text); }

void RecordingMessages::reportErrorAtOnce(const std::string& text) { record(Kind::Error, text); }

void RecordingMessages::processPendingMessages()
{
    record(Kind::ProcessMessages, {});
    // Without an application object there are no Qt events to process, and the call is only
    // recorded.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

std::optional<std::string> RecordingMessages::runFileDialog(QFileDialog& dialog)
{
    record(Kind::FileDialog, dialog.objectName().toStdString());
    // The dialog is not shown; a queued nullopt cancels just as an empty queue does.
    if (fileDialogAnswers.empty())
        return std::nullopt;
    auto answer = std::move(fileDialogAnswers.front());
    fileDialogAnswers.pop_front();
    return answer;
}

std::vector<std::string> RecordingMessages::texts(Kind kind) const
{
    std::vector<std::string> found;
    for (const Event& event : events_)
        if (event.kind == kind)
            found.push_back(event.text);
    return found;
}

int RecordingMessages::count(Kind kind) const
{
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [kind](const Event& event) { return event.kind == kind; }));
}

std::vector<RecordingMessages::Event> RecordingMessages::readLog(const std::filesystem::path& logFile)
{
    std::ifstream log(logFile, std::ios::binary);
    if (!log)
        throw InOutError("cannot open message log " + logFile.string());
    std::vector<Event> events;
    std::string line;
    while (std::getline(log, line)) {
        const auto tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        const auto kind = std::find_if(kKindNames.begin(), kKindNames.end(),
                                       [&](const char* known) { return name == known; });
        // A line without a tab is taken whole as the name, so even a bare "error" is refused here.
        if (kind == kKindNames.end() || tab == std::string::npos)
            throw InOutError("unexpected line in message log: " + line);
        events.push_back({static_cast<Kind>(kind - kKindNames.begin()), unescape(line.substr(tab + 1))});
    }
    return events;
}

}  // namespace ridgemark::platform
