#include "database/DeskCopy.h"

#include "database/DatabaseError.h"
#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>

#include <zlib.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ridgemark::database {

namespace fs = std::filesystem;

namespace {

// The file:
//   prefix  magic "RMDESKC2", u64 offset of the header
//   body    the templates, one after another
//   index   per entry: u8 stamp length, the packed stamp, u64 offset of its template, u32 its
//           length, u32 its CRC-32
//   header  u32 owning account, u64 transaction (since), u64 entries, u64 index offset, u64
//           index length, u32 index CRC-32, u8 coverage (bit 0: a name filter, bit 1: up to a
//           client code), u32 owner length, the owner (location, user, database identity, the
//           filter's pattern and the client code, each ended by a zero byte), u32 CRC-32 of the
//           header before it; the file ends with it
// The index and header alone are read when the copy is opened; a template is read (and
// checked) only when a scan takes it.
constexpr char kMagic[8] = {'R', 'M', 'D', 'E', 'S', 'K', 'C', '2'};
constexpr std::size_t kPrefix = 8 + 8;
constexpr std::size_t kFixedHeader = 4 + 8 + 8 + 8 + 8 + 4 + 1 + 4;
constexpr std::size_t kHeaderSlack = 65536;  // the index's and header's bytes beside the templates
// Bytes of zlib's CRC-32 taken at a time (its length argument is an unsigned int).
constexpr std::size_t kCrcStep = std::size_t{1} << 30;

std::uint32_t crcOf(std::string_view bytes)
{
    auto crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    while (!bytes.empty()) {
        const std::size_t step = std::min(bytes.size(), kCrcStep);
        crc = static_cast<std::uint32_t>(
            ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(step)));
        bytes.remove_prefix(step);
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

// Reads a value at `at` and moves past it; false when the bytes end first.
template <typename T>
bool get(std::string_view data, std::size_t& at, T& value)
{
    if (at > data.size() || data.size() - at < sizeof value)
        return false;
    std::memcpy(&value, data.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

std::uint32_t owningAccount()
{
#ifdef _WIN32
    return 0;  // the copy's folder is under the account's profile
#else
    return static_cast<std::uint32_t>(::geteuid());
#endif
}

std::string ownerText(const DeskCopyOwner& owner, const DeskCopyCoverage& coverage)
{
    std::string text;
    for (const std::string* part : {&owner.location, &owner.databaseUser, &owner.databaseIdentity}) {
        text += *part;
        text += '\0';
    }
    for (const auto* part : {&coverage.namePattern, &coverage.upToCode}) {
        text += part->value_or("");
        text += '\0';
    }
    return text;
}

struct Header {
    std::int64_t since = 0;
    std::uint64_t entries = 0;
    std::uint64_t indexOffset = 0;
    std::uint64_t indexLength = 0;
    std::uint32_t indexCrc = 0;
    std::uint8_t coverage = 0;
};

constexpr std::uint8_t kFiltered = 1;
constexpr std::uint8_t kUpToCode = 2;

std::string headerBytes(const std::string& owner, const Header& header)
{
    std::string out;
    put(out, owningAccount());
    put(out, static_cast<std::uint64_t>(header.since));
    put(out, header.entries);
    put(out, header.indexOffset);
    put(out, header.indexLength);
    put(out, header.indexCrc);
    put(out, header.coverage);
    put(out, static_cast<std::uint32_t>(owner.size()));
    out += owner;
    put(out, crcOf(out));
    return out;
}

std::int64_t wholeNumber(std::string_view text, const char* what)
{
    // Transaction numbers and hashes come as BIGINT; should one ever come as a double (a
    // dialect 1 connection's text of it may be "3e+06"), it is taken exactly all the same when
    // it is below 2^53, and refused otherwise.
    std::int64_t number = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
    if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size())
        return number;
    double asDouble = 0;
    constexpr double kExactBelow = 9007199254740992.0;  // 2^53
    const auto parsedDouble = std::from_chars(text.data(), text.data() + text.size(), asDouble);
    if (parsedDouble.ec != std::errc() || parsedDouble.ptr != text.data() + text.size()
        || !(asDouble > -kExactBelow && asDouble < kExactBelow)
        || asDouble != static_cast<double>(static_cast<std::int64_t>(asDouble)))
        throw DatabaseError(std::string("a row's ") + what + " came back as \"" + std::string(text) + "\"");
    return static_cast<std::int64_t>(asDouble);
}

void removeQuietly(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

RowStamp RowStamp::fromServer(std::string_view key, std::string_view version, std::string_view check)
{
    RowStamp stamp{std::string(key), wholeNumber(version, "version"), std::nullopt};
    if (!check.empty())
        stamp.check = wholeNumber(check, "hash");
    return stamp;
}

namespace {

// A stamp's one form as a string: the key's bytes, the version, the hash and whether there
// is one.
void appendPacked(std::string& out, std::string_view key, std::int64_t version, std::optional<std::int64_t> check)
{
    out += key;
    put(out, version);
    put(out, check.value_or(0));
    out += check ? '\1' : '\0';
}

}  // namespace

std::string RowStamp::packed() const
{
    std::string out;
    appendPacked(out, key, version, check);
    return out;
}

std::int64_t RowStamp::packFromServer(std::string& out, std::string_view key, std::string_view version,
                                      std::string_view check)
{
    const std::int64_t number = wholeNumber(version, "version");
    appendPacked(out, key, number, check.empty() ? std::nullopt : std::optional(wholeNumber(check, "hash")));
    return number;
}

fs::path DeskCopy::fileOf(const fs::path& folder, const DeskCopyOwner& owner)
{
    // The name tells nothing of the location or the user; the header says whose it is.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(owner.location + '\0' + owner.databaseUser), QCryptographicHash::Sha256);
    return folder / (digest.toHex().left(32).toStdString() + ".copy");
}

std::optional<std::uint64_t> DeskCopy::rowsIn(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char prefix[kPrefix] = {};
    if (!in.read(prefix, sizeof prefix) || std::memcmp(prefix, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    std::uint64_t headerOffset = 0;
    std::memcpy(&headerOffset, prefix + sizeof kMagic, sizeof headerOffset);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || headerOffset < kPrefix || headerOffset > size || size - headerOffset < kFixedHeader + 4
        || size - headerOffset > kHeaderSlack)
        return std::nullopt;
    std::string header(static_cast<std::size_t>(size - headerOffset), '\0');
    if (!in.seekg(static_cast<std::streamoff>(headerOffset)) || !in.read(header.data(), static_cast<std::streamsize>(header.size())))
        return std::nullopt;
    std::uint32_t crc = 0;
    std::size_t crcAt = header.size() - 4;
    get(std::string_view(header), crcAt, crc);
    if (crc != crcOf(std::string_view(header).substr(0, header.size() - 4)))
        return std::nullopt;
    std::size_t at = 4 + 8;  // the owning account, the transaction
    std::uint64_t entries = 0;
    get(std::string_view(header), at, entries);
    return entries;
}

DeskCopy DeskCopy::open(const fs::path& folder, const DeskCopyOwner& owner, std::int64_t currentTransaction)
{
    const fs::path file = fileOf(folder, owner);
    // What a writer killed before its rename left beside the copy holds templates too.
    platform::removeKilledWritersLeftovers(file, std::string_view(kMagic, sizeof kMagic));
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    if (!fs::exists(status))
        return {};
    DeskCopy copy;
    copy.file_ = platform::MappedFile::openPrivate(file, kLargestCopy + kHeaderSlack);
    // Anything that does not add up drops the whole copy.
    const auto dropped = [&] {
        removeQuietly(file);
        return DeskCopy();
    };
    if (!copy.file_)
        return dropped();
    const std::string_view data = copy.file_->bytes();
    std::size_t at = sizeof kMagic;
    std::uint64_t headerOffset = 0;
    if (data.size() < kPrefix + kFixedHeader + 4 || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0
        || !get(data, at, headerOffset) || headerOffset < kPrefix || headerOffset > data.size() - kFixedHeader - 4)
        return dropped();
    const std::string_view headerData = data.substr(headerOffset);
    at = 0;
    std::uint32_t account = 0, ownerLength = 0;
    std::uint64_t since = 0;
    std::uint8_t coverage = 0;
    Header header;
    get(headerData, at, account);
    get(headerData, at, since);
    get(headerData, at, header.entries);
    get(headerData, at, header.indexOffset);
    get(headerData, at, header.indexLength);
    get(headerData, at, header.indexCrc);
    get(headerData, at, coverage);
    get(headerData, at, ownerLength);
    if (headerData.size() != kFixedHeader + std::size_t{ownerLength} + 4)
        return dropped();
    std::uint32_t headerCrc = 0;
    std::size_t crcAt = headerData.size() - 4;
    get(headerData, crcAt, headerCrc);
    if (headerCrc != crcOf(headerData.substr(0, headerData.size() - 4)))
        return dropped();
    // The owner's three texts, then the coverage's two.
    std::string_view ownerInFile = headerData.substr(kFixedHeader, ownerLength);
    const std::string expected = ownerText(owner, {});
    const std::string_view ownerStart = std::string_view(expected).substr(0, expected.size() - 2);
    if (account != owningAccount() || !ownerInFile.starts_with(ownerStart)
        || since > static_cast<std::uint64_t>(currentTransaction) || coverage > (kFiltered | kUpToCode))
        return dropped();
    ownerInFile.remove_prefix(ownerStart.size());
    for (auto [part, bit] : {std::pair{&copy.coverage_.namePattern, kFiltered}, std::pair{&copy.coverage_.upToCode, kUpToCode}}) {
        const auto end = ownerInFile.find('\0');
        if (end == std::string_view::npos || ((coverage & bit) == 0 && end != 0))
            return dropped();
        if ((coverage & bit) != 0)
            *part = std::string(ownerInFile.substr(0, end));
        ownerInFile.remove_prefix(end + 1);
    }
    if (!ownerInFile.empty())
        return dropped();
    if (header.indexOffset < kPrefix || header.indexOffset > headerOffset
        || header.indexLength != headerOffset - header.indexOffset)
        return dropped();
    const std::string_view index = data.substr(header.indexOffset, header.indexLength);
    if (crcOf(index) != header.indexCrc)
        return dropped();

    copy.since_ = static_cast<std::int64_t>(since);
    copy.entries_.reserve(header.entries);
    at = 0;
    for (std::uint64_t entry = 0; entry < header.entries; ++entry) {
        std::uint8_t stampLength = 0;
        Entry where{};
        if (!get(index, at, stampLength) || index.size() - at < stampLength)
            return dropped();
        where.stamp = index.substr(at, stampLength);
        at += stampLength;
        if (!get(index, at, where.offset) || !get(index, at, where.length) || !get(index, at, where.crc)
            || where.offset < kPrefix || where.offset > header.indexOffset
            || header.indexOffset - where.offset < where.length)
            return dropped();
        copy.entries_.push_back(where);
    }
    if (at != index.size())
        return dropped();
    return copy;
}

std::optional<std::string_view> DeskCopy::find(std::string_view packedStamp) const
{
    std::size_t at = next_;
    if (at >= entries_.size() || entries_[at].stamp != packedStamp) {
        if (byStamp_.empty()) {
            byStamp_.reserve(entries_.size());
            for (std::size_t index = 0; index < entries_.size(); ++index)
                byStamp_.emplace(entries_[index].stamp, index);
        }
        const auto found = byStamp_.find(packedStamp);
        if (found == byStamp_.end())
            return std::nullopt;
        at = found->second;
    }
    next_ = at + 1;
    const Entry& entry = entries_[at];
    const std::string_view stored = file_->bytes().substr(entry.offset, entry.length);
    // A template damaged on the desk is read from the server instead.
    if (crcOf(stored) != entry.crc)
        return std::nullopt;
    return stored;
}

// ---- writing

DeskCopyWriter::DeskCopyWriter(const fs::path& folder, const DeskCopyOwner& owner, std::int64_t since,
                               DeskCopyCoverage coverage)
    : owner_(owner), since_(since), coverage_(std::move(coverage)),
      file_(std::make_unique<platform::AtomicFileWriter>(DeskCopy::fileOf(folder, owner),
                                                         platform::FileAccess::OwnerOnly,
                                                         platform::AtomicFileWriter::Durability::LeftToTheSystem))
{
    // The header's place is filled in last, once the header is written after the index.
    std::string prefix(kMagic, sizeof kMagic);
    put(prefix, std::uint64_t{0});
    file_->append(prefix);
}

DeskCopyWriter::~DeskCopyWriter() = default;

bool DeskCopyWriter::add(std::string_view packedStamp, std::string_view stored)
{
    const std::uint64_t indexEntry = 1 + packedStamp.size() + 8 + 4 + 4;
    if (packedStamp.size() > 255 || stored.size() > UINT32_MAX
        || file_->size() + stored.size() + index_.size() + indexEntry > DeskCopy::kLargestCopy)
        return false;
    if (!stamps_.emplace(packedStamp).second)
        return true;
    index_ += static_cast<char>(packedStamp.size());
    index_ += packedStamp;
    put(index_, static_cast<std::uint64_t>(file_->size()));
    put(index_, static_cast<std::uint32_t>(stored.size()));
    put(index_, crcOf(stored));
    file_->append(stored);
    ++entries_;
    return true;
}

void DeskCopyWriter::commit()
{
    Header header;
    header.since = since_;
    header.entries = entries_;
    header.indexOffset = file_->size();
    header.indexLength = index_.size();
    header.indexCrc = crcOf(index_);
    header.coverage = static_cast<std::uint8_t>((coverage_.namePattern ? kFiltered : 0)
                                                | (coverage_.upToCode ? kUpToCode : 0));
    file_->append(index_);
    std::string headerOffset;
    put(headerOffset, static_cast<std::uint64_t>(file_->size()));
    file_->append(headerBytes(ownerText(owner_, coverage_), header));
    file_->overwrite(sizeof kMagic, headerOffset);
    // No flush to the disk: a copy torn by a crash fails its checksums and is read anew.
    file_->commit();
}

}  // namespace ridgemark::database
