// The batch jobs that the office system starts with command-line words.

#include "shell/Main.h"

#include "platform/Conversions.h"

#include <QLineEdit>
#include <filesystem>

namespace ridgemark::shell {

namespace fs = std::filesystem;

namespace {

// Deletes a file left by an earlier run; a folder of that name is never touched.
void deleteIfExists(const fs::path& file)
{
    std::error_code ignored;
    if (!file.empty() && !fs::is_directory(fs::symlink_status(file, ignored)))
        fs::remove(file, ignored);
}

}  // namespace

void TMainFrm::processa_parametros()
{
    const std::string command = platform::UpperCaseAscii(commandLineWord(1));
    if (command == "INSERE") {
        EdtUserID->setText(QString::fromStdString(commandLineWord(2)));
        const std::string& fingerCode = commandLineWord(3);
        deleteIfExists(commandLineWord(5));
        const fs::path temporaryBitmap = systemFolders_.GetWindowsFolder() / "temp" / "teste2.bmp";
        deleteIfExists(temporaryBitmap);
        platform::StrToInt(fingerCode);
        // Enrolment, the scan and the insert follow here.
    } else if (command == "PROCURA") {
        deleteIfExists(commandLineWord(3));
        // The capture and the scan follow here.
    }
}

}  // namespace ridgemark::shell
