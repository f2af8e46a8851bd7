#include "platform/FileContents.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ridgemark::platform {

std::optional<std::string> readAtMost(const std::filesystem::path& file, std::size_t limit)
{
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw InOutError("Cannot open file \"" + file.string() + "\"." +
                         (errno ? std::string(" ") + std::strerror(errno) + "." : std::string()));
    std::string bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > limit)
            return std::nullopt;
    }
    if (in.bad())
        throw InOutError("Cannot read file \"" + file.string() + "\".");
    return bytes;
}

std::string leadingBytes(const std::filesystem::path& file, std::size_t count)
{
    struct stat status {};
    if (file.empty() || ::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    // Opened without waiting all the same (it could have become a pipe meanwhile), and read
    // only while it is a regular file.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return {};
    std::string bytes;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.resize(count);
        const ssize_t read = ::pread(descriptor, bytes.data(), count, 0);
        bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    }
    ::close(descriptor);
    return bytes;
}

bool beginsAsProgram(const std::filesystem::path& file) { return leadingBytes(file, 4) == "\x7F" "ELF"; }

}  // namespace ridgemark::platform
