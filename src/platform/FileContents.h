#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ridgemark::platform {

// What the set-up reads of its files, bounded: a settings or alias file that a link or a
// mistake turned into something without an end (a device, a huge file) costs a clear error,
// never all the memory and minutes.

// A set-up file is never larger than this; no real one comes near it.
inline constexpr std::size_t kLargestSetUpFile = 1024 * 1024;

// A set-up file opened for reading without ever waiting: a pipe with no writer would keep the
// run for ever, so a pipe, a socket or a folder is refused at once; a device is read as the
// file it claims to be. Closed when it goes.
class SetUpFile {
public:
    // Nothing when the file cannot be opened (errno says why). Throws InOutError ("Cannot read
    // file "x". It is a pipe or a socket, not a regular file.") for what is no file to read.
    static std::optional<SetUpFile> open(const std::filesystem::path& file);
    ~SetUpFile();
    SetUpFile(SetUpFile&& other) noexcept : descriptor_(other.descriptor_), file_(std::move(other.file_))
    {
        other.descriptor_ = -1;
    }
    SetUpFile& operator=(SetUpFile&&) = delete;
    SetUpFile(const SetUpFile&) = delete;
    SetUpFile& operator=(const SetUpFile&) = delete;

    // Up to `count` bytes into `into`; 0 at the end. Throws InOutError when it cannot be read.
    std::size_t read(char* into, std::size_t count);

private:
    SetUpFile(int descriptor, std::filesystem::path file) : descriptor_(descriptor), file_(std::move(file)) {}
    int descriptor_ = -1;
    std::filesystem::path file_;
};

// The whole file, or nothing when it holds more than `limit` bytes. Throws InOutError when it
// cannot be opened or read.
std::optional<std::string> readAtMost(const std::filesystem::path& file, std::size_t limit);

// The first bytes of a regular file (links followed), at most `count`; empty for anything
// else (a folder, a pipe, a device: nothing that could block is opened) or when it cannot be
// read.
std::string leadingBytes(const std::filesystem::path& file, std::size_t count);

// The file is a program or a shared library: it begins as a Linux one (an ELF header) or a
// Windows one ("MZ" and its DOS header) does, or it is a script (#!) that someone may run.
bool beginsAsProgram(const std::filesystem::path& file);

}  // namespace ridgemark::platform
