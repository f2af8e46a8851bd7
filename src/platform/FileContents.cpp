#include "platform/FileContents.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ridgemark::platform {

std::optional<SetUpFile> SetUpFile::open(const std::filesystem::path& file)
{
    // Opened without waiting: a pipe with no writer would otherwise keep the run for ever.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    SetUpFile opened(descriptor, file);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)
        || S_ISDIR(status.st_mode))
        throw InOutError("Cannot read file \"" + file.string() + "\". It is " +
                         (S_ISDIR(status.st_mode) ? "a folder" : "a pipe or a socket") + ", not a regular file.");
    // A device is read as the file it claims to be.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return opened;
}

SetUpFile::~SetUpFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::size_t SetUpFile::read(char* into, std::size_t count)
{
    for (;;) {
        const ssize_t got = ::read(descriptor_, into, count);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw InOutError("Cannot read file \"" + file_.string() + "\". " + std::strerror(errno) + ".");
    }
}

std::optional<std::string> readAtMost(const std::filesystem::path& file, std::size_t limit)
{
    auto opened = SetUpFile::open(file);
    if (!opened)
        throw InOutError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno) + ".");
    std::string bytes;
    char chunk[65536];
    while (const std::size_t got = opened->read(chunk, sizeof chunk)) {
        bytes.append(chunk, got);
        if (bytes.size() > limit)
            return std::nullopt;
    }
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

namespace {

// How the programs and libraries a desk may hold begin; no text, JPEG or bitmap begins so.
struct ProgramStart {
    std::string_view leading;
    std::uintmax_t smallest;  // bytes every such file has at least
    bool runBit;              // it is a program only when someone may run it
};

constexpr ProgramStart kProgramStarts[] = {
    {"\x7F" "ELF", 4, false},  // a Linux program or shared library
    {"MZ", 64, false},        // a Windows program or library (its DOS header is 64 bytes)
    {"#!", 2, true},          // a script that can be run
};

}  // namespace

bool beginsAsProgram(const std::filesystem::path& file)
{
    struct stat status {};
    if (file.empty() || ::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const std::string leading = leadingBytes(file, 4);
    for (const ProgramStart& start : kProgramStarts)
        if (leading.starts_with(start.leading) && static_cast<std::uintmax_t>(status.st_size) >= start.smallest
            && (!start.runBit || (status.st_mode & 0111) != 0))
            return true;
    return false;
}

}  // namespace ridgemark::platform
