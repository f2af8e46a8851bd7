#include "shell/SysInfoFile.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/FileContents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ridgemark::shell {

namespace {

constexpr std::size_t kLabelLength = 14;
constexpr std::size_t kValueLength = 300;

}  // namespace

std::string readDatabaseValue(const std::filesystem::path& file, const platform::CodePage& codePage)
{
    // Opened as the settings and the alias file are: a pipe there is refused, never waited for.
    auto in = platform::SetUpFile::open(file);
    if (!in)
        throw platform::InOutError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
    // Only the characters that can hold the value are read: a file without an end (a link to
    // a device, a line that never breaks) costs no more than they do.
    std::string line(kLabelLength + kValueLength, '\0');
    std::size_t got = 0;
    try {
        while (got < line.size() && line.find_first_of("\r\n") >= got) {
            const std::size_t more = in->read(line.data() + got, line.size() - got);
            if (more == 0)
                break;
            got += more;
        }
    } catch (const platform::InOutError&) {
        throw platform::InOutError("Cannot read file \"" + file.string() + "\".");
    }
    line.resize(std::min(got, line.find_first_of("\r\n")));
    const std::string_view value =
        line.size() > kLabelLength ? std::string_view(line).substr(kLabelLength, kValueLength) : std::string_view();
    return codePage.fromAnsi(platform::Trim(value));
}

}  // namespace ridgemark::shell
