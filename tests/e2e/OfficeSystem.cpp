#include "OfficeSystem.h"

#include "database/Connection.h"
#include "database/DriverLink.h"
#include "database/Query.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

namespace ridgemark::testing {

namespace fs = std::filesystem;

namespace {

std::string runReaderTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QString::fromStdString((binaryFolder() / "ridgemark-reader-tool").string()), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error("ridgemark-reader-tool " + arguments.join(' ').toStdString() + " failed: "
                                 + tool.readAllStandardError().toStdString());
    return tool.readAllStandardOutput().toStdString();
}

QStringList toolArguments(std::initializer_list<std::string> words, const std::vector<std::string>& options)
{
    QStringList arguments;
    for (const auto& word : words)
        arguments << QString::fromStdString(word);
    for (const auto& option : options)
        arguments << QString::fromStdString(option);
    return arguments;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (end > start)
            found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

platform::Settings settingsFor(const std::string& location, const DatabaseAccount& account)
{
    platform::Settings settings;
    settings.databaseLocation = location;
    settings.userName = account.user;
    settings.password = account.password;
    return settings;
}

}  // namespace

std::string readerTemplate(const std::string& finger, const std::vector<std::string>& options)
{
    const auto found = lines(runReaderTool(toolArguments({"template", finger}, options)));
    if (found.size() != 1)
        throw std::runtime_error("ridgemark-reader-tool gave no single template of " + finger);
    return found.front();
}

std::vector<std::string> readerTemplates(const std::string& prefix, int first, int last,
                                         const std::vector<std::string>& options)
{
    auto found = lines(
        runReaderTool(toolArguments({"templates", prefix, std::to_string(first), std::to_string(last)}, options)));
    if (found.size() != static_cast<std::size_t>(last - first + 1))
        throw std::runtime_error("ridgemark-reader-tool gave too few templates of " + prefix);
    return found;
}

std::string storedFingerprint(const std::string& finger)
{
    return readerTemplate(finger, {"--enrol", "2", "--seed", "7", "--take", "1"});
}

std::vector<std::string> JobRun::texts(MessageKind kind) const
{
    std::vector<std::string> found;
    for (const auto& event : events)
        if (event.kind == kind)
            found.push_back(event.text);
    return found;
}

int JobRun::count(MessageKind kind) const
{
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [kind](const auto& event) { return event.kind == kind; }));
}

OfficeSystem::OfficeSystem(TestFolder& folder, const std::string& location, DatabaseAccount account)
    : folder_(folder), account_(account), database_(location, DigitalColumn::TextBlob, std::move(account))
{
    nameDatabase(location);
}

void OfficeSystem::nameDatabase(const std::string& location)
{
    folder_.write("SYS_INFO.INI", "BASE DE DADOS:" + location + "\r\n");
}

ProgramStart OfficeSystem::startOf(const std::string& readerScript, const std::vector<std::string>& words,
                                   const fs::path& program) const
{
    ProgramStart start;
    start.program = program;
    start.words = words;
    start.workingFolder = folder_.path();
    start.environment = {
        {"RIDGEMARK_READER_SCRIPT", readerScript},
        {"RIDGEMARK_MESSAGES", "record:" + messageLog().string()},
        {"RIDGEMARK_USER_NAME", account_.user},
        {"RIDGEMARK_PASSWORD", account_.password},
    };
    return start;
}

JobRun OfficeSystem::run(const std::string& readerScript, const std::vector<std::string>& words,
                         const fs::path& program)
{
    database_.disconnect();  // embedded, one process at a time opens the file
    std::error_code ignored;
    fs::remove(messageLog(), ignored);
    const ProgramRun ran = runProgram(startOf(readerScript, words, program));
    return {ran.exitStatus, recordedEvents(), ran.standardError};
}

std::unique_ptr<QProcess> OfficeSystem::start(const std::string& readerScript, const std::vector<std::string>& words)
{
    database_.disconnect();
    std::error_code ignored;
    fs::remove(messageLog(), ignored);
    return startProgram(startOf(readerScript, words, {}));
}

std::vector<platform::RecordingMessages::Event> OfficeSystem::recordedEvents() const
{
    if (!fs::exists(messageLog()))
        return {};
    return platform::RecordingMessages::readLog(messageLog());
}

void OfficeSystem::addClients(const std::vector<SampleClient>& clients) { database_.addClients(clients); }

void OfficeSystem::store(int matricula, const std::string& digital) { database_.addTemplates({{matricula, digital, {}}}); }

void OfficeSystem::storeMany(const std::vector<StoredTemplate>& templates) { database_.addTemplates(templates); }

std::vector<StoredRow> OfficeSystem::storedRows()
{
    database_.disconnect();
    database::DriverLink driverLink;
    database::Connection connection("Reader", driverLink,
                                    database::ConnectionParams::fromSettings(settingsFor(database_.location(), account_)),
                                    "windows-1252");
    database::Query query("Rows", connection);
    connection.open();
    query.setSql("select BIOMETRICA_MATRICULA, DIGITAL, BIOMETRICA_IMAGEM from TB_BIOMETRICA3 "
                 "order by BIOMETRICA_MATRICULA");
    query.open();
    std::vector<StoredRow> rows;
    for (; !query.eof(); query.next()) {
        StoredRow row;
        row.matricula = std::stoi(query.fieldByName("BIOMETRICA_MATRICULA").asText());
        row.digital = std::string(query.fieldByName("DIGITAL").asAnsiText());
        const database::Field& imagem = query.fieldByName("BIOMETRICA_IMAGEM");
        if (!imagem.isNull())
            row.imagem = std::string(imagem.asAnsiText());
        rows.push_back(std::move(row));
    }
    query.close();
    connection.close();
    return rows;
}

std::optional<std::string> OfficeSystem::openingErrorOf(const std::string& location) const
{
    database::DriverLink driverLink;
    database::Connection connection("Database1", driverLink,
                                    database::ConnectionParams::fromSettings(settingsFor(location, account_)),
                                    "windows-1252");
    return openingError(connection);
}

}  // namespace ridgemark::testing
