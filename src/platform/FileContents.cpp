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
    // Opened without waiting: a pipe with no writer would otherwise keep the run for ever.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        throw InOutError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno) + ".");
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)
        || S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        throw InOutError("Cannot read file \"" + file.string() + "\". It is " +
                         (S_ISDIR(status.st_mode) ? "a folder" : "a pipe or a socket") + ", not a regular file.");
    }
    // A device is read as the file it claims to be, within the limit.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(descriptor);
            throw InOutError("Cannot read file \"" + file.string() + "\". " + std::strerror(error) + ".");
        }
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (bytes.size() > limit) {
            ::close(descriptor);
            return std::nullopt;
        }
    }
    ::close(descriptor);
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
