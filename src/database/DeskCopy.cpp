#include "database/DeskCopy.h"

#include <QCryptographicHash>
#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace ridgemark::database {

namespace fs = std::filesystem;

namespace {

// The file:
//   header  magic "RMDESKC1", u32 header length, u32 owning uid, u64 highest transaction,
//           u64 entries, u64 body length, u32 body CRC-32, u32 owner length, the owner
//           (location, user and database identity, each ended by a zero byte), u32 CRC-32 of
//           everything before it
//   body    per entry: u8 stamp length, the packed stamp, u32 template length, the template
constexpr char kMagic[8] = {'R', 'M', 'D', 'E', 'S', 'K', 'C', '1'};
constexpr std::size_t kFixedHeader = 8 + 4 + 4 + 8 + 8 + 8 + 4 + 4;
// Bytes of zlib's CRC-32 taken at a time (its length argument is an unsigned int).
constexpr std::size_t kCrcStep = std::size_t{1} << 30;

std::uint32_t crcOf(std::uint32_t crc, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const std::size_t step = std::min(length, kCrcStep);
        crc = static_cast<std::uint32_t>(
            ::crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(step)));
        bytes += step;
        length -= step;
    }
    return crc;
}

template <typename T>
void put(std::string& out, T value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

template <typename T>
bool get(const char* data, std::size_t size, std::size_t& at, T& value)
{
    if (size - at < sizeof value || at > size)
        return false;
    std::memcpy(&value, data + at, sizeof value);
    at += sizeof value;
    return true;
}

std::string ownerText(const DeskCopyOwner& owner)
{
    std::string text;
    for (const std::string* part : {&owner.location, &owner.databaseUser, &owner.databaseIdentity}) {
        text += *part;
        text += '\0';
    }
    return text;
}

std::string header(const std::string& owner, std::int64_t transaction, std::uint64_t entries,
                   std::uint64_t bodyLength, std::uint32_t bodyCrc)
{
    std::string out(kMagic, sizeof kMagic);
    put(out, static_cast<std::uint32_t>(kFixedHeader + owner.size() + 4));
    put(out, static_cast<std::uint32_t>(::geteuid()));
    put(out, static_cast<std::uint64_t>(transaction));
    put(out, entries);
    put(out, bodyLength);
    put(out, bodyCrc);
    put(out, static_cast<std::uint32_t>(owner.size()));
    out += owner;
    put(out, crcOf(0, out.data(), out.size()));
    return out;
}

void removeQuietly(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

bool writeAll(int descriptor, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string RowStamp::packed() const
{
    std::string out = key;
    put(out, version);
    return out;
}

fs::path DeskCopy::fileOf(const fs::path& folder, const DeskCopyOwner& owner)
{
    // The name tells nothing of the location or the user; the header says whose it is.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(owner.location + '\0' + owner.databaseUser), QCryptographicHash::Sha256);
    return folder / (digest.toHex().left(32).toStdString() + ".copy");
}

bool DeskCopy::prepareFolder(const fs::path& folder)
{
    std::error_code error;
    if (folder.has_parent_path())
        fs::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

DeskCopy::~DeskCopy()
{
    if (mapped_)
        ::munmap(const_cast<char*>(mapped_), mappedSize_);
}

DeskCopy::DeskCopy(DeskCopy&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)), mappedSize_(std::exchange(other.mappedSize_, 0)),
      entries_(std::move(other.entries_))
{
}

DeskCopy& DeskCopy::operator=(DeskCopy&& other) noexcept
{
    if (this != &other) {
        if (mapped_)
            ::munmap(const_cast<char*>(mapped_), mappedSize_);
        mapped_ = std::exchange(other.mapped_, nullptr);
        mappedSize_ = std::exchange(other.mappedSize_, 0);
        entries_ = std::move(other.entries_);
    }
    return *this;
}

DeskCopy DeskCopy::open(const fs::path& folder, const DeskCopyOwner& owner, std::int64_t currentTransaction)
{
    const fs::path file = fileOf(folder, owner);
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno != ENOENT)
            removeQuietly(file);  // a link, or something that is no file of ours
        return {};
    }
    struct stat status {};
    const bool usable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
                        && (status.st_mode & 077) == 0 && status.st_size > 0
                        && static_cast<std::uint64_t>(status.st_size) <= kLargestCopy + 65536;
    void* mapped = usable ? ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                                   descriptor, 0)
                          : MAP_FAILED;
    ::close(descriptor);
    if (mapped == MAP_FAILED) {
        removeQuietly(file);
        return {};
    }
    DeskCopy copy;
    copy.mapped_ = static_cast<const char*>(mapped);
    copy.mappedSize_ = static_cast<std::size_t>(status.st_size);
    const char* data = copy.mapped_;
    const std::size_t size = copy.mappedSize_;

    // Anything that does not add up drops the whole copy.
    const auto dropped = [&] {
        removeQuietly(file);
        return DeskCopy();
    };
    if (size < kFixedHeader + 4 || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return dropped();
    std::size_t at = sizeof kMagic;
    std::uint32_t headerLength = 0, uid = 0, bodyCrc = 0, ownerLength = 0;
    std::uint64_t transaction = 0, entries = 0, bodyLength = 0;
    get(data, size, at, headerLength);
    get(data, size, at, uid);
    get(data, size, at, transaction);
    get(data, size, at, entries);
    get(data, size, at, bodyLength);
    get(data, size, at, bodyCrc);
    get(data, size, at, ownerLength);
    if (headerLength != kFixedHeader + ownerLength + 4 || headerLength > size)
        return dropped();
    std::uint32_t headerCrc = 0;
    std::size_t crcAt = headerLength - 4;
    get(data, size, crcAt, headerCrc);
    if (headerCrc != crcOf(0, data, headerLength - 4))
        return dropped();
    if (uid != ::geteuid() || std::string_view(data + kFixedHeader, ownerLength) != ownerText(owner)
        || transaction > static_cast<std::uint64_t>(currentTransaction) || bodyLength != size - headerLength
        || bodyCrc != crcOf(0, data + headerLength, bodyLength))
        return dropped();

    at = headerLength;
    copy.entries_.reserve(entries);
    for (std::uint64_t entry = 0; entry < entries; ++entry) {
        std::uint8_t stampLength = 0;
        std::uint32_t length = 0;
        if (!get(data, size, at, stampLength) || size - at < stampLength)
            return dropped();
        std::string stamp(data + at, stampLength);
        at += stampLength;
        if (!get(data, size, at, length) || size - at < length)
            return dropped();
        copy.entries_.emplace(std::move(stamp), std::pair{at, std::size_t{length}});
        at += length;
    }
    if (at != size)
        return dropped();
    return copy;
}

std::optional<std::string_view> DeskCopy::find(const std::string& packedStamp) const
{
    const auto found = entries_.find(packedStamp);
    if (found == entries_.end())
        return std::nullopt;
    return std::string_view(mapped_ + found->second.first, found->second.second);
}

// ---- writing

struct DeskCopyWriter::File {
    fs::path target;
    fs::path folder;
    std::string owner;
    std::int64_t transaction = 0;
    int descriptor = -1;
    bool unnamed = false;  // O_TMPFILE: nothing to remove when abandoned
    fs::path temporary;    // otherwise its name
    std::string buffer;
    std::uint64_t entries = 0;
    std::uint64_t bodyLength = 0;
    std::uint32_t bodyCrc = 0;
    std::size_t headerLength = 0;
    bool failed = false;
    std::unordered_set<std::string> stamps;

    void flush()
    {
        if (!failed && !buffer.empty() && !writeAll(descriptor, buffer.data(), buffer.size()))
            failed = true;
        buffer.clear();
    }
};

DeskCopyWriter::DeskCopyWriter(const fs::path& folder, const DeskCopyOwner& owner, std::int64_t currentTransaction)
    : file_(std::make_unique<File>())
{
    File& file = *file_;
    file.target = DeskCopy::fileOf(folder, owner);
    file.folder = folder;
    file.owner = ownerText(owner);
    file.transaction = currentTransaction;
    file.descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    file.unnamed = file.descriptor >= 0;
    if (!file.unnamed) {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && file.descriptor < 0; ++attempt) {
            file.temporary = file.target;
            file.temporary += ".tmp-" + std::to_string(random() % 1000000000u);
            file.descriptor = ::open(file.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        }
    }
    if (file.descriptor < 0)
        throw std::runtime_error("cannot write the desk's copy in " + folder.string() + ": " + std::strerror(errno));
    // The header is written last, once the body's length and checksum are known.
    file.headerLength = header(file.owner, 0, 0, 0, 0).size();
    file.buffer.assign(file.headerLength, '\0');
}

DeskCopyWriter::~DeskCopyWriter()
{
    if (!file_)
        return;
    if (file_->descriptor >= 0)
        ::close(file_->descriptor);
    if (!file_->unnamed && !file_->temporary.empty())
        removeQuietly(file_->temporary);
}

bool DeskCopyWriter::holds(std::string_view packedStamp) const
{
    return file_->stamps.count(std::string(packedStamp)) != 0;
}

bool DeskCopyWriter::add(std::string_view packedStamp, std::string_view stored)
{
    File& file = *file_;
    const std::uint64_t entryLength = 1 + packedStamp.size() + 4 + stored.size();
    if (packedStamp.size() > 255 || stored.size() > UINT32_MAX
        || file.headerLength + file.bodyLength + entryLength > DeskCopy::kLargestCopy)
        return false;
    if (!file.stamps.emplace(packedStamp).second)
        return true;
    const std::size_t start = file.buffer.size();
    file.buffer += static_cast<char>(packedStamp.size());
    file.buffer += packedStamp;
    put(file.buffer, static_cast<std::uint32_t>(stored.size()));
    file.buffer += stored;
    file.bodyCrc = crcOf(file.bodyCrc, file.buffer.data() + start, file.buffer.size() - start);
    file.bodyLength += entryLength;
    ++file.entries;
    if (file.buffer.size() >= (std::size_t{1} << 20))
        file.flush();
    return true;
}

void DeskCopyWriter::commit()
{
    File& file = *file_;
    file.flush();
    const std::string head = header(file.owner, file.transaction, file.entries, file.bodyLength, file.bodyCrc);
    if (file.failed || ::pwrite(file.descriptor, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        throw std::runtime_error("cannot write the desk's copy " + file.target.string() + ": " + std::strerror(errno));
    // No flush to the disk: a copy torn by a crash fails its checksums and is read anew.
    if (file.unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.descriptor);
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path name = file.target;
            name += ".tmp-" + std::to_string(random() % 1000000000u);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                file.temporary = name;
                file.unnamed = false;
                break;
            }
            if (errno != EEXIST)
                break;
        }
        if (file.unnamed)
            throw std::runtime_error("cannot name the desk's copy " + file.target.string() + ": " + std::strerror(errno));
    }
    if (::rename(file.temporary.c_str(), file.target.c_str()) != 0)
        throw std::runtime_error("cannot put the desk's copy in place " + file.target.string() + ": "
                                 + std::strerror(errno));
    file.temporary.clear();
}

}  // namespace ridgemark::database
