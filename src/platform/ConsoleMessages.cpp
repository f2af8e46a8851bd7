#include "platform/ConsoleMessages.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <ostream>

namespace ridgemark::platform {

ConsoleMessages::ConsoleMessages(std::ostream& out) : out_(out) {}

namespace {

// Every line of the text begins with the program's name (the first with `lead` after it),
// so that a search of the office's logs finds each; blank lines stay blank.
std::string prefixedLines(const std::string& text, const std::string& lead)
{
    std::string lines = std::string(kApplicationTitle) + ": " + lead;
    const std::string shown = withDisplayLineBreaks(text);
    for (std::size_t at = 0; at < shown.size(); ++at) {
        lines += shown[at];
        if (shown[at] == '\n' && at + 1 < shown.size() && shown[at + 1] != '\n')
            lines += std::string(kApplicationTitle) + ": ";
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
