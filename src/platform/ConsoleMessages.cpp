#include "platform/ConsoleMessages.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <ostream>

namespace ridgemark::platform {

ConsoleMessages::ConsoleMessages(std::ostream& out) : out_(out) {}

void ConsoleMessages::showMessage(const std::string& text)
{
    out_ << kApplicationTitle << ": " << withDisplayLineBreaks(text) << std::endl;
}

bool ConsoleMessages::askYesNo(const std::string& text)
{
    out_ << kApplicationTitle << ": " << withDisplayLineBreaks(text) << " [answered No: no display]"
         << std::endl;
    return false;
}

void ConsoleMessages::reportError(const std::string& text)
{
    out_ << kApplicationTitle << ": error: " << withDisplayLineBreaks(text) << std::endl;
}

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
