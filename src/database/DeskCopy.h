#pragma once

#include "platform/MappedFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ridgemark::platform {
class AtomicFileWriter;
}

namespace ridgemark::database {

// Which database a desk's copy is of, and for whom: the location as the desk names it, the
// database user, and the database's own identity as its server reports it (it changes when the
// database is made anew or restored by gbak at the same path).
struct DeskCopyOwner {
    std::string location;
    std::string databaseUser;
    std::string databaseIdentity;
};

// One version of a stored fingerprint's row as the server shows it: its key (RDB$DB_KEY), the
// transaction that stored that version (RDB$RECORD_VERSION), and the server's hash of the
// template it holds (HASH(DIGITAL); none for NULL). Within one history of a database a row
// changed, or another stored in a deleted one's place, never has the key and version it had;
// the hash tells apart what two histories stored in one place by one transaction number (a
// file put back from an older copy, or restored by nbackup, and worked on).
struct RowStamp {
    std::string key;
    std::int64_t version = 0;
    std::optional<std::int64_t> check;

    // From the texts the server sends: the key's bytes, the version and the hash in decimal
    // (the hash empty for NULL). Throws DatabaseError for a number that is none.
    static RowStamp fromServer(std::string_view key, std::string_view version, std::string_view check);
    // The stamp as one string, for looking it up.
    std::string packed() const;
    // The same straight from the server's texts, added to out; returns the version.
    static std::int64_t packFromServer(std::string& out, std::string_view key, std::string_view version,
                                       std::string_view check);
};

// Which rows a copy holds every one of (of those stored before its transaction): every row of
// the register, or the rows of one name filter's clients; and, for a copy that a scan stopped
// at a match or at the copy's largest size, only those of client codes below the code where it
// stopped.
struct DeskCopyCoverage {
    std::optional<std::string> namePattern;  // the LIKE pattern; nothing for every row
    std::optional<std::string> upToCode;     // the client code as the database sent it

    bool operator==(const DeskCopyCoverage&) const = default;
};

// The templates a desk read from a server, kept between its scans in one file per database
// and user (0600, in a folder of the user's alone), so that a scan reads from the server only
// what the desk lacks. A template is taken from the copy only for a row whose stamp the
// server shows unchanged in the scan's own snapshot, and only when its bytes are whole (each
// template carries its own CRC-32). A file that is damaged, truncated, of another user or
// database, of a database that went back in time, or too large is removed, and the desk starts
// anew without a word.
class DeskCopy {
public:
    // Largest copy kept: rows beyond it are read from the server each time.
    static constexpr std::uint64_t kLargestCopy = std::uint64_t{512} << 20;

    // The copy kept in folder for owner, or an empty one. currentTransaction is the number the
    // server gives its next transaction: a copy that has seen later ones is of a database that
    // went back in time, whose copy would only be read again.
    static DeskCopy open(const std::filesystem::path& folder, const DeskCopyOwner& owner,
                         std::int64_t currentTransaction);
    DeskCopy() = default;
    DeskCopy(DeskCopy&&) noexcept = default;
    DeskCopy& operator=(DeskCopy&&) noexcept = default;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // The server's next transaction when the copy was read: it holds every row of an older
    // version that its coverage admits (rows stored since come to a scan with their templates).
    std::int64_t since() const { return since_; }
    const DeskCopyCoverage& coverage() const { return coverage_; }
    // The template held for that stamp, when it is whole; nothing otherwise. Stamps looked up
    // in the order the copy was written (a scan's order) are found without a search.
    std::optional<std::string_view> find(std::string_view packedStamp) const;

    // The file of owner's copy in folder.
    static std::filesystem::path fileOf(const std::filesystem::path& folder, const DeskCopyOwner& owner);
    // How many rows the copy in that file holds, read from its header alone (checked by its
    // checksum); nothing for a file that is no whole copy. Reads only: a copy that a scan
    // would drop stays where it is.
    static std::optional<std::uint64_t> rowsIn(const std::filesystem::path& file);

private:
    struct Entry {
        std::string_view stamp;  // packed, in the file
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t crc;
    };

    std::optional<platform::MappedFile> file_;
    std::int64_t since_ = 0;
    DeskCopyCoverage coverage_;
    std::vector<Entry> entries_;  // in the order written
    // The entry after the last one found, and every entry by its stamp once one was looked up
    // out of order.
    mutable std::size_t next_ = 0;
    mutable std::unordered_map<std::string_view, std::size_t> byStamp_;
};

// A new copy, written beside the old one without a name and put in its place only whole.
class DeskCopyWriter {
public:
    // Throws platform::InOutError when the file cannot be begun.
    DeskCopyWriter(const std::filesystem::path& folder, const DeskCopyOwner& owner, std::int64_t since,
                   DeskCopyCoverage coverage);
    ~DeskCopyWriter();
    DeskCopyWriter(const DeskCopyWriter&) = delete;
    DeskCopyWriter& operator=(const DeskCopyWriter&) = delete;

    // Adds a row's template once (a stamp given again is skipped); false when the copy is full.
    bool add(std::string_view packedStamp, std::string_view stored);
    // The rows the copy holds every one of, as the scan found once it was written.
    void setCoverage(DeskCopyCoverage coverage) { coverage_ = std::move(coverage); }
    // Puts the copy in place of the old one. Throws platform::InOutError when it cannot.
    void commit();

private:
    DeskCopyOwner owner_;
    std::int64_t since_;
    DeskCopyCoverage coverage_;
    std::unique_ptr<platform::AtomicFileWriter> file_;
    std::string index_;
    std::uint64_t entries_ = 0;
    std::unordered_set<std::string> stamps_;
};

}  // namespace ridgemark::database
