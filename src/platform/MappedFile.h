#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ridgemark::platform {

// A file's bytes mapped into memory for reading, for as long as the value lives.
class MappedFile {
public:
    // The file at path when it is a regular file (a link is not followed) of this account's
    // that nobody else may read or write, of 1 to `largest` bytes; nothing otherwise, or when it
    // cannot be read.
    static std::optional<MappedFile> openPrivate(const std::filesystem::path& path, std::uint64_t largest);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {data_, size_}; }

private:
    MappedFile(const char* data, std::size_t size, void* handle) : data_(data), size_(size), handle_(handle) {}
    void release() noexcept;

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    void* handle_ = nullptr;  // what keeps the mapping where the system needs more than its address
};

}  // namespace ridgemark::platform
