#include "platform/ConsoleMessages.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <ostream>

namespace ridgemark::platform {

ConsoleMessages::ConsoleMessages(std::ostream& out) : out_(out) {}

namespace {

// Every line of the text begins with the program's name (the first with `lead` after it),
// so that a search of the office's logs finds each; a blank line is the name alone.
std::string prefixedLines(const std::string& text, const std::string& lead)
{
    const std::string name(kApplicationTitle);
    std::string shown = withDisplayLineBreaks(text);
    if (!shown.empty() && shown.back() == '\n')
        shown.pop_back();  // the line end after the last line is the stream's
    std::string lines;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = shown.find('\n', start);
        const std::string line = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!first)
            lines += '\n';
        lines += first || !line.empty() ? name + ": " + (first ? lead : std::string()) + line : name + ":";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

void ConsoleMessages::showMessage(const std::string& text) { out_ << prefixedLines(text, "") << std::endl; }

bool ConsoleMessages::askYesNo(const std::string& text)
{
    out_ << prefixedLines(text, "") << " [answered No: no display]" << std::endl;
    return false;
}

void ConsoleMessages::reportError(const std::string& text) { out_ << prefixedLines(text, "error: ") << std::endl; }

void ConsoleMessages::explain(const std::string& text) { out_ << prefixedLines(text, "") << std::endl; }

void ConsoleMessages::processPendingMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

std::optional<std::string> ConsoleMessages::runFileDialog(QFileDialog& dialog)
{
    out_ << kApplicationTitle << ": " << dialog.windowTitle().toStdString()
         << " [cancelled: no display]" << std::endl;
    return std::nullopt;
}

}  // namespace ridgemark::platform
