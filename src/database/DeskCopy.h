#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ridgemark::database {

// Which database a desk's copy is of, and for whom: the location as the desk names it, the
// database user, and the database's own identity as its server reports it (it changes when the
// database is made anew or restored from a backup at the same path).
struct DeskCopyOwner {
    std::string location;
    std::string databaseUser;
    std::string databaseIdentity;
};

// One version of a stored fingerprint's row: its key (RDB$DB_KEY) and the transaction that
// stored that version (RDB$RECORD_VERSION). Within one database, a row stored anew (changed,
// or another row in a deleted one's place) never has the same stamp as before.
struct RowStamp {
    std::string key;
    std::int64_t version = 0;

    // The stamp as one string, for looking it up.
    std::string packed() const;
};

// The templates a desk read from a server, kept between its scans in one file per database
// and user (0600, in a folder of the user's alone), so that a scan reads from the server only
// the rows stored anew since. A copy is used only for the database and user it names, and only
// whole: a file that is damaged, truncated, of another user or database, or too large is
// removed and the desk starts anew, without a word.
class DeskCopy {
public:
    // Largest copy kept: rows beyond it are read from the server each time.
    static constexpr std::uint64_t kLargestCopy = std::uint64_t{512} << 20;

    // The copy kept in folder for owner, or an empty one. currentTransaction is the number the
    // server gives its next transaction: a copy that has seen later transactions is of a
    // database that went back in time (a file put back from an older copy), and is dropped.
    static DeskCopy open(const std::filesystem::path& folder, const DeskCopyOwner& owner,
                         std::int64_t currentTransaction);
    DeskCopy() = default;
    ~DeskCopy();
    DeskCopy(DeskCopy&& other) noexcept;
    DeskCopy& operator=(DeskCopy&& other) noexcept;
    DeskCopy(const DeskCopy&) = delete;
    DeskCopy& operator=(const DeskCopy&) = delete;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // The template held for that row version, or nothing.
    std::optional<std::string_view> find(const std::string& packedStamp) const;
    // Every entry held (packed stamp -> template), for carrying over into a new copy.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (const auto& [packed, where] : entries_)
            visit(std::string_view(packed), std::string_view(mapped_ + where.first, where.second));
    }

    // The file of owner's copy in folder.
    static std::filesystem::path fileOf(const std::filesystem::path& folder, const DeskCopyOwner& owner);
    // Makes the folder (0700) where it is missing; false when it is not a folder of this user's
    // alone and cannot be made one, so that nothing is kept there.
    static bool prepareFolder(const std::filesystem::path& folder);

private:
    const char* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> entries_;  // packed stamp -> offset, length
};

// A new copy, written beside the old one without a name and put in its place only whole.
class DeskCopyWriter {
public:
    DeskCopyWriter(const std::filesystem::path& folder, const DeskCopyOwner& owner, std::int64_t currentTransaction);
    ~DeskCopyWriter();
    DeskCopyWriter(const DeskCopyWriter&) = delete;
    DeskCopyWriter& operator=(const DeskCopyWriter&) = delete;

    // Adds a row's template once (a stamp given again is skipped); false when the copy is full.
    bool add(std::string_view packedStamp, std::string_view stored);
    bool add(const RowStamp& stamp, std::string_view stored) { return add(stamp.packed(), stored); }
    bool holds(std::string_view packedStamp) const;
    // Puts the copy in place of the old one. Throws std::runtime_error when it cannot.
    void commit();

private:
    struct File;
    std::unique_ptr<File> file_;
};

}  // namespace ridgemark::database
