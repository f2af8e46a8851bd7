/*
 * Shows texts in modal Qt boxes, all built by runBox, which returns the button pressed once the
 * user closes the box. The caller waits meanwhile, though Qt goes on handling events.
 */
#include "platform/DialogMessages.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace ridgemark::platform {

namespace {

int runBox(QMessageBox::Icon icon, const std::string& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QString::fromUtf8(kApplicationTitle),
                    QString::fromStdString(withDisplayLineBreaks(text)), buttons,
                    QApplication::activeWindow());
    // Otherwise Qt could take a text containing tags for rich text and hide parts of it.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

void DialogMessages::showMessage(const std::string& text)
{
    runBox(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

bool DialogMessages::askYesNo(const std::string& text)
{
    // Closing the box without choosing counts as No.
    return runBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void DialogMessages::reportError(const std::string& text)
{
    runBox(QMessageBox::Critical, text, QMessageBox::Ok);
}

void DialogMessages::processPendingMessages() { QCoreApplication::processEvents(); }

std::optional<std::string> DialogMessages::runFileDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // An empty string means accepted with nothing selected, while nullopt means cancelled.
    return chosen.isEmpty() ? std::string() : chosen.front().toStdString();
}

}  // namespace ridgemark::platform
