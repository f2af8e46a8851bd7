#include "ProgramRun.h"

#include "TestFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace ridgemark::testing {

namespace {

bool isUtf8(const std::string& bytes) { return QString::fromUtf8(bytes).toUtf8().toStdString() == bytes; }

// A shell word that stands for exactly these bytes: printf of an octal escape per byte.
QString shellWordOfBytes(const std::string& bytes)
{
    if (!bytes.empty() && bytes.back() == '\n')
        ADD_FAILURE() << "a word ending in a line feed cannot be passed through the shell";
    QString escapes;
    for (const unsigned char byte : bytes)
        escapes += QStringLiteral("\\%1").arg(static_cast<unsigned>(byte), 3, 8, QLatin1Char('0'));
    return QStringLiteral("\"$(printf '%1')\"").arg(escapes);
}

}  // namespace

std::unique_ptr<QProcess> startProgram(const ProgramStart& start)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "RIDGEMARK_MESSAGES"})
        environment.remove(name);
    const std::filesystem::path workingFolder =
        start.workingFolder.empty() ? std::filesystem::current_path() : start.workingFolder;
    // No settings file of the user's: the default place is an empty folder of the run's own.
    environment.remove("RIDGEMARK_CONFIG");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((workingFolder / "no-settings").string()));
    // The desk's copy of what it read through a server, kept in the run's own folder.
    environment.insert("XDG_CACHE_HOME", QString::fromStdString((workingFolder / "cache").string()));
    environment.insert("RIDGEMARK_SYSTEM_FOLDER", QString::fromStdString((workingFolder / "windows").string()));
    for (const auto& [name, value] : start.environment)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    for (const auto& name : start.unset)
        environment.remove(QString::fromStdString(name));

    const auto program = start.program.empty() ? binaryFolder() / "ridgemark" : start.program;
    QString executable = QString::fromStdString(program.string());
    QStringList arguments;
    if (std::all_of(start.words.begin(), start.words.end(), isUtf8)) {
        for (const auto& word : start.words)
            arguments << QString::fromStdString(word);
    } else {
        // Qt passes arguments as UTF-8; words that are not (paths of an 8-bit office system)
        // reach the program as their own bytes through the shell.
        QString command = QStringLiteral("exec \"$0\"");
        for (const auto& word : start.words)
            command += QLatin1Char(' ') + shellWordOfBytes(word);
        arguments << QStringLiteral("-c") << command << executable;
        executable = QStringLiteral("/bin/sh");
    }

    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    if (start.brokenErrorStream) {
        process->setChildProcessModifier([] {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) == 0) {
                ::close(ends[0]);
                ::dup2(ends[1], STDERR_FILENO);
            }
        });
    }
    process->start(executable, arguments);
    if (!process->waitForStarted())
        ADD_FAILURE() << "the program did not start: " << process->errorString().toStdString();
    return process;
}

ProgramRun runProgram(const ProgramStart& start)
{
    const auto process = startProgram(start);
    ProgramRun run;
    if (!process->waitForFinished(start.timeoutMs)) {
        process->kill();
        process->waitForFinished();
        ADD_FAILURE() << "the program did not end within " << start.timeoutMs << " ms";
    }
    run.exitStatus = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.standardOutput = process->readAllStandardOutput().toStdString();
    run.standardError = process->readAllStandardError().toStdString();
    return run;
}

}  // namespace ridgemark::testing
