#pragma once

#include <filesystem>
#include <string_view>

namespace ridgemark::platform {

// Writes the whole file under a temporary name beside it, flushes it to the disk and then
// renames it into place, so that anyone looking sees the old file or the complete new one,
// never a part of it, even when the program is killed half-way. Throws InOutError naming the file when it
// cannot be written; the temporary file is then removed.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ridgemark::platform
