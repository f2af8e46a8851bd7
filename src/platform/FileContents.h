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

// The whole file, or nothing when it holds more than `limit` bytes. Throws InOutError when it
// cannot be opened or read.
std::optional<std::string> readAtMost(const std::filesystem::path& file, std::size_t limit);

// The first bytes of a regular file (links followed), at most `count`; empty for anything
// else (a folder, a pipe, a device: nothing that could block is opened) or when it cannot be
// read.
std::string leadingBytes(const std::filesystem::path& file, std::size_t count);

// The file begins as a program or a shared library does (an ELF header).
bool beginsAsProgram(const std::filesystem::path& file);

}  // namespace ridgemark::platform
