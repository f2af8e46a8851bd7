#pragma once

#include "platform/CodePage.h"

#include <filesystem>
#include <string>

namespace ridgemark::shell {

// The file that names the office system's database, looked for in the current directory.
inline constexpr char kSysInfoFileName[] = "SYS_INFO.INI";

// The database value of a SYS_INFO.INI: characters 15 to 314 of its first line (the first
// 14 are a label), with blanks and control characters trimmed from both ends, read as 8-bit
// text in the code page. Throws platform::InOutError when the file cannot be opened or read.
std::string readDatabaseValue(const std::filesystem::path& file, const platform::CodePage& codePage);

}  // namespace ridgemark::shell
