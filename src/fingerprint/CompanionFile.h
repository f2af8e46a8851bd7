#pragma once

#include "platform/CodePage.h"

#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::fingerprint {

// The search engine's file comes with a companion list of its samples: the same folder and
// name with the extension ".FID" in place of the file's own extension (or after the name,
// when it has none). Saving and loading both name it this way, so a pair saved under any
// name is found again: users.ISDB goes with users.FID, also inside a folder with a dot in
// its name.
std::filesystem::path companionFileName(const std::filesystem::path& searchEngineFile);

// One sample: user ID, finger number, sample number.
struct CompanionRow {
    std::int32_t userId;
    std::int32_t fingerNumber;
    std::int32_t sampleNumber;
};

// The companion file's text: one line per row, the three numbers in decimal separated by
// TAB, each line ended by CR LF. No rows give an empty text.
std::string companionFileText(const std::vector<CompanionRow>& rows);

// Reads a companion file back: one list of fields (split at TAB, taken as written) per
// non-empty line, in the file's order. Lines of another shape (no TAB, more fields) are
// read all the same; it is the caller's business what to make of them. Throws
// platform::InOutError when the file cannot be read.
std::vector<QStringList> readCompanionFile(const std::filesystem::path& file, const platform::CodePage& codePage);

}  // namespace ridgemark::fingerprint
