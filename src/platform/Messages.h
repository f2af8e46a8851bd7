#pragma once

#include <optional>
#include <string>

class QFileDialog;

namespace ridgemark::platform {

// The application title: the caption of every message box.
inline constexpr char kApplicationTitle[] = "Ridgemark";

// How the program talks to the person at the reader: modal message boxes, questions,
// the report of an error that nothing caught, file dialogs, and letting the window
// system catch up. Dialogs on a desktop, the console without one, a recording in tests.
class Messages {
public:
    virtual ~Messages() = default;

    // A modal message box captioned with the application title; returns once dismissed.
    virtual void showMessage(const std::string& text) = 0;
    // A question with the buttons Yes and No; true only for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
    // The standard report of an error that no handler caught.
    virtual void reportError(const std::string& text) = 0;
    // The same report for an error that ends the process at once (a termination signal): it
    // may come from any thread and never waits for a person, so a desktop gets it on the
    // error stream rather than in a box.
    virtual void reportErrorAtOnce(const std::string& text);
    // A line for whoever must mend a mistake (which file, where it was looked for), said after
    // the message or error it belongs to: on the error stream, with the program's name first,
    // whatever else shows the messages, so that a log of the office finds it.
    virtual void explain(const std::string& text);
    // Lets the application handle the window messages that are waiting.
    virtual void processPendingMessages() = 0;
    // Shows a file dialog that its owner has set up; the chosen file, or nothing when the
    // user cancelled.
    virtual std::optional<std::string> runFileDialog(QFileDialog& dialog) = 0;
};

// Message texts keep the carriage returns the system writes (for example "\r\r" before an
// error's text); for display every CR, LF or CR LF becomes one line break.
std::string withDisplayLineBreaks(const std::string& text);

}  // namespace ridgemark::platform
