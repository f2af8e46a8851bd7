#include "ProgramRun.h"

#include "TestFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace ridgemark::testing {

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
    environment.insert("RIDGEMARK_SYSTEM_FOLDER", QString::fromStdString((workingFolder / "windows").string()));
    for (const auto& [name, value] : start.environment)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    for (const auto& name : start.unset)
        environment.remove(QString::fromStdString(name));

    QStringList arguments;
    for (const auto& word : start.words)
        arguments << QString::fromStdString(word);

    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    const auto program = start.program.empty() ? binaryFolder() / "ridgemark" : start.program;
    process->start(QString::fromStdString(program.string()), arguments);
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
