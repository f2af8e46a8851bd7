/*
 * Maps a whole file for reading and hands the mapping to one owner at a time. A mapping starts in
 * openPrivate, which returns nothing on refusal or failure, and otherwise an object holding the
 * address and size, plus on Windows the QFile that the mapping depends on. Moving empties the
 * source, so release, which the destructor and move assignment both call, unmaps each mapping once
 * and does nothing on an emptied object.
 */
#include "platform/MappedFile.h"

#include <utility>

#ifdef _WIN32
#include <QFile>
#include <memory>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ridgemark::platform {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      handle_(std::exchange(other.handle_, nullptr))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    // Without this test a self-move would release the mapping and then take back only nulls.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

#ifdef _WIN32

std::optional<MappedFile> MappedFile::openPrivate(const std::filesystem::path& path, std::uint64_t largest)
{
    // The account's profile folders keep others out; the file is only looked at for its size.
    auto file = std::make_unique<QFile>(QString::fromStdWString(path.wstring()));
    if (file->size() <= 0 || static_cast<std::uint64_t>(file->size()) > largest || !file->open(QIODevice::ReadOnly))
        return std::nullopt;
    uchar* data = file->map(0, file->size());
    if (!data)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(file->size());
    // Ownership of the QFile passes on only here; on the earlier returns the unique_ptr still
    // deletes it.
    return MappedFile(reinterpret_cast<const char*>(data), size, file.release());
}

void MappedFile::release() noexcept
{
    delete static_cast<QFile*>(std::exchange(handle_, nullptr));  // unmaps it
    data_ = nullptr;
    size_ = 0;
}

#else

std::optional<MappedFile> MappedFile::openPrivate(const std::filesystem::path& path, std::uint64_t largest)
{
    // Never blocks on a pipe or a device put there, and never follows a link.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    // Judged on the open descriptor, not the path, so the file checked is the one mapped even if
    // its name changes hands meanwhile. Mode 0640 leaves 040 under the mask and is refused; 0600
    // leaves 0. Size zero is refused because mmap rejects an empty length.
    const bool usable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
                        && (status.st_mode & 077) == 0 && status.st_size > 0
                        && static_cast<std::uint64_t>(status.st_size) <= largest;
    void* mapped = usable ? ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                                   descriptor, 0)
                          : MAP_FAILED;
    ::close(descriptor);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    // The mapping outlasts the closed descriptor, so there is no handle to keep.
    return MappedFile(static_cast<const char*>(mapped), static_cast<std::size_t>(status.st_size), nullptr);
}

void MappedFile::release() noexcept
{
    if (data_)
        ::munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

#endif

}  // namespace ridgemark::platform
