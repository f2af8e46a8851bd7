#include "shell/OutcomeReport.h"

#include "platform/AtomicFile.h"
#include "platform/Messages.h"

#include <QString>
#include <cstdlib>

namespace ridgemark::shell {

namespace {

// Printable ASCII on one line: accents taken off the letters that have them, control
// characters (line breaks included) as blanks, anything else as "?".
std::string asciiLine(const std::string& utf8)
{
    std::string ascii;
    const QString decomposed = QString::fromUtf8(utf8).normalized(QString::NormalizationForm_KD);
    for (const QChar character : decomposed) {
        const char16_t code = character.unicode();
        if (character.category() == QChar::Mark_NonSpacing)
            continue;
        if (code < 0x20 || code == 0x7F)
            ascii += ' ';
        else if (code < 0x7F)
            ascii += static_cast<char>(code);
        else if (!character.isLowSurrogate())
            ascii += '?';
    }
    return ascii;
}

std::string withDetail(const char* word, const std::string& detail)
{
    return std::string(word) + " " + asciiLine(detail);
}

}  // namespace

std::string outcomeLine(const BatchOutcome& outcome, const std::string& creationError)
{
    using Kind = BatchOutcome::Kind;
    if (!creationError.empty() && outcome.kind != Kind::Interrupted && outcome.kind != Kind::NoJob)
        return withDetail("setup-failed", creationError);
    switch (outcome.kind) {
    case Kind::NoJob: return "no-job";
    case Kind::Stored: return "stored";
    case Kind::Duplicate: return withDetail("duplicate", outcome.detail);
    case Kind::EnrolmentFailed: return withDetail("enrolment-failed", outcome.detail);
    case Kind::Found: return withDetail("found", outcome.detail);
    case Kind::NotFound: return "not-found";
    case Kind::CaptureFailed: return "capture-failed";
    case Kind::DatabaseUnavailable: return "database-unavailable";
    case Kind::Error: return withDetail("error", outcome.detail);
    case Kind::Interrupted: return "interrupted";
    }
    return "error unknown outcome";
}

void writeOutcomeReport(const std::filesystem::path& file, const std::string& line, platform::Messages& messages)
{
    if (file.empty())
        return;
    try {
        platform::writeFileAtomically(file, line + "\n");
    } catch (const std::exception& error) {
        messages.reportErrorAtOnce(std::string("the outcome report (RIDGEMARK_OUTCOME) was not written: ")
                                   + error.what());
    }
}

std::filesystem::path outcomeReportFile()
{
    const char* file = std::getenv("RIDGEMARK_OUTCOME");
    return file ? std::filesystem::path(file) : std::filesystem::path();
}

}  // namespace ridgemark::shell
