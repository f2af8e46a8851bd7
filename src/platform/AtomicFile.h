#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace ridgemark::platform {

// Writes the whole file in the folder without a name (where the file system allows it),
// flushes it to the disk and only then names it, so that anyone looking sees the old file or
// the complete new one, never a part of it, and a program killed half-way leaves nothing
// behind; a termination signal waits until it is done. A file that is there already is
// replaced by a rename from a temporary name beside it (<name>.tmp-<number>, the name cut
// short where the whole would be too long), as is every file where the file system has no
// unnamed files. The path is taken as the bytes it is (a name that is not UTF-8 keeps its
// bytes). A file it replaces keeps its permissions unless told to make it the owner's alone;
// a link there is replaced itself, never
// written through. Throws InOutError naming the file when it cannot be written, or when a
// folder or anything else but a file or a link is there (which is left alone); the
// temporary file is then removed.
enum class FileAccess {
    AsBefore,   // a file it replaces keeps its permissions; a new one gets the usual ones
    OwnerOnly,  // read and written by its owner alone (0600), whatever was there before
};
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         FileAccess access = FileAccess::AsBefore);

// The same, written a piece at a time, for a file too large to be made in memory first: the
// new content takes the file's place whole at commit(), and a writer destroyed before that
// (an error, a kill) leaves the old file as it was and nothing beside it (where the file system
// has unnamed files; elsewhere the temporary name is removed again, or left for
// removeKilledWritersLeftovers after a kill). No uninterruptible section of its own.
// Every call throws InOutError naming the file when it cannot do its part.
class AtomicFileWriter {
public:
    enum class Durability {
        Flushed,          // on the disk before it is named, as writeFileAtomically does
        LeftToTheSystem,  // named at once: for a file whose loss in a crash costs only time
    };
    AtomicFileWriter(const std::filesystem::path& file, FileAccess access, Durability durability);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Adds bytes at the end.
    void append(std::string_view bytes);
    // Writes bytes over ones appended before, from offset on (a header filled in last).
    void overwrite(std::uint64_t offset, std::string_view bytes);
    // Bytes appended so far.
    std::uint64_t size() const;
    // Puts the new content in the file's place.
    void commit();

private:
    struct Pending;
    std::unique_ptr<Pending> pending_;
};
// The same without an uninterruptible section of its own, for a process that ends while
// another thread's section still runs (which a section here would wait for).
void writeFileAtomicallyWhileEnding(const std::filesystem::path& file, std::string_view bytes);

// Removes what a writer killed between naming a new version of `file` beside it and the
// rename left there: files named <name>.tmp-<number> (as above, the name cut short the same
// way) that are regular files of this user's beginning with `leading` (the bytes every
// version of the file begins with). Anything else of that form is left alone: another
// user's, a link, other content. Nothing happens on failure.
void removeKilledWritersLeftovers(const std::filesystem::path& file, std::string_view leading);

}  // namespace ridgemark::platform
