#include "shell/SysInfoFile.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace ridgemark::shell {

namespace {

constexpr std::size_t kLabelLength = 14;
constexpr std::size_t kValueLength = 300;

}  // namespace

std::string readDatabaseValue(const std::filesystem::path& file, const platform::CodePage& codePage)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::InOutError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
    // Only the characters that can hold the value are read: a file without an end (a link to
    // a device, a line that never breaks) costs no more than they do.
    std::string line;
    char c;
    while (line.size() < kLabelLength + kValueLength && in.get(c) && c != '\r' && c != '\n')
        line += c;
    if (in.bad())
        throw platform::InOutError("Cannot read file \"" + file.string() + "\".");
    const std::string_view value =
        line.size() > kLabelLength ? std::string_view(line).substr(kLabelLength, kValueLength) : std::string_view();
    return codePage.fromAnsi(platform::Trim(value));
}

}  // namespace ridgemark::shell
