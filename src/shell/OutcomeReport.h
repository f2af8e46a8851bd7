#pragma once

#include "shell/BatchOutcome.h"

#include <filesystem>
#include <string>

namespace ridgemark::platform {
class Messages;
}

namespace ridgemark::shell {

// The line an integration reads instead of the messages: one line of printable ASCII, a word
// for the outcome and, for some, what it is about:
//   stored | stored not-in-clientes | duplicate <code> | enrolment-failed <text> |
//   found <code> | not-found | capture-failed | database-unavailable | setup-failed <text> |
//   interrupted | maybe-stored | no-job | conflict <text> | error <text>
// Accented letters lose their accents; other characters become "?".
std::string outcomeLine(const BatchOutcome& outcome);

// Writes the line and a line feed to the file, whole or not at all (RIDGEMARK_OUTCOME names
// it); nothing when the path is empty. A file that cannot be written is reported through the
// messages at once; the run's exit status stays what it is. While the process ends from
// within an uninterruptible section, it is written without waiting for that section.
void writeOutcomeReport(const std::filesystem::path& file, const std::string& line, platform::Messages& messages,
                        bool insideRunningSection = false);

// The file that RIDGEMARK_OUTCOME names, as its bytes; empty when the variable is unset.
std::filesystem::path outcomeReportFile();

}  // namespace ridgemark::shell
