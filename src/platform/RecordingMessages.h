#pragma once

#include "platform/Messages.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ridgemark::platform {

// Messages that record every call and answer as told; for tests. With a log file, each
// event is also appended to it as one line, so a test can watch a real program run. An
// error reported at once is recorded as an error.
class RecordingMessages final : public Messages {
public:
    enum class Kind { Message, Question, Error, ProcessMessages, FileDialog };
    struct Event {
        Kind kind;
        std::string text;  // the message, question or error text; the dialog's object name
        bool operator==(const Event&) const = default;
    };

    RecordingMessages() = default;
    // Creates the log file when it is not there; throws InOutError when it cannot be
    // written, so that no event is lost without a word.
    explicit RecordingMessages(std::filesystem::path logFile);

    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    void reportError(const std::string& text) override;
    void reportErrorAtOnce(const std::string& text) override;
    void processPendingMessages() override;
    std::optional<std::string> runFileDialog(QFileDialog& dialog) override;

    // Answers given in turn; an empty queue answers No or cancels.
    std::deque<bool> yesNoAnswers;
    std::deque<std::optional<std::string>> fileDialogAnswers;
    // Called after each event is recorded, for tests that look at the state in between.
    std::function<void(const Event&)> onEvent;

    const std::vector<Event>& events() const { return events_; }
    std::vector<std::string> texts(Kind kind) const;
    int count(Kind kind) const;
    void clear() { events_.clear(); }

    // Reads back a log file that a recording wrote.
    static std::vector<Event> readLog(const std::filesystem::path& logFile);

private:
    void record(Kind kind, const std::string& text);
    std::mutex recording_;  // an error reported at once comes from another thread
    std::vector<Event> events_;
    std::filesystem::path logFile_;
};

}  // namespace ridgemark::platform
