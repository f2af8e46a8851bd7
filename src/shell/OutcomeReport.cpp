/*
 * Turns the way a batch job ended into one line of plain ASCII and writes it to the file that
 * RIDGEMARK_OUTCOME names. The line starts with a fixed word for the outcome's kind; some kinds
 * add a detail, first reduced to printable characters. The caller carries the path and the line to
 * the writing step, as the functions share no state. A write that fails is reported through the
 * messages and not thrown to the caller.
 */
#include "shell/OutcomeReport.h"

#include "platform/AtomicFile.h"
#include "platform/Environment.h"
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
    // Decomposition splits "ã" into "a" and a combining tilde; the loop drops the tilde as a
    // non-spacing mark, so "não" becomes "nao".
    const QString decomposed = QString::fromUtf8(utf8).normalized(QString::NormalizationForm_KD);
    for (const QChar character : decomposed) {
        const char16_t code = character.unicode();
        if (character.category() == QChar::Mark_NonSpacing)
            continue;
        // A character outside the 16-bit range arrives as two surrogates; the high one gives "?"
        // and the low one nothing, so it counts once.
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

std::string outcomeLine(const BatchOutcome& outcome)
{
    using Kind = BatchOutcome::Kind;
    switch (outcome.kind) {
    case Kind::NoJob: return "no-job";
    // The detail is optional here; without this test an empty one would leave a blank after the
    // word.
    case Kind::Stored: return outcome.detail.empty() ? "stored" : withDetail("stored", outcome.detail);
    case Kind::Duplicate: return withDetail("duplicate", outcome.detail);
    case Kind::EnrolmentFailed: return withDetail("enrolment-failed", outcome.detail);
    case Kind::Found: return withDetail("found", outcome.detail);
    case Kind::NotFound: return "not-found";
    case Kind::CaptureFailed: return "capture-failed";
    case Kind::DatabaseUnavailable: return "database-unavailable";
    case Kind::SetupFailed: return withDetail("setup-failed", outcome.detail);
    case Kind::Error: return withDetail("error", outcome.detail);
    case Kind::Conflict: return withDetail("conflict", outcome.detail);
    case Kind::Interrupted: return "interrupted";
    case Kind::MaybeStored: return "maybe-stored";
    }
    // Reached only by a kind that has no case above.
    return "error unknown outcome";
}

void writeOutcomeReport(const std::filesystem::path& file, const std::string& line, platform::Messages& messages,
                        bool insideRunningSection)
{
    // An empty path means no report was asked for.
    if (file.empty())
        return;
    try {
        if (insideRunningSection)
            platform::writeFileAtomicallyWhileEnding(file, line + "\n");
        else
            platform::writeFileAtomically(file, line + "\n");
    } catch (const std::exception& error) {
        messages.reportErrorAtOnce(std::string("the outcome report (RIDGEMARK_OUTCOME) was not written: ")
                                   + error.what());
    }
}

std::filesystem::path outcomeReportFile()
{
    // An unset variable gives an empty path, which writeOutcomeReport takes as nothing to write.
    return std::filesystem::path(platform::environmentValue("RIDGEMARK_OUTCOME").value_or(std::string()));
}

}  // namespace ridgemark::shell
