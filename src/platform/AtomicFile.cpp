#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/NameBeside.h"
#include "platform/TerminationSignals.h"

#ifdef _WIN32
#include <QSaveFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>
#endif

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& file, const std::string& reason)
{
    throw InOutError("Cannot create file \"" + file.string() + "\". " + reason);
}

}  // namespace

#ifdef _WIN32

struct AtomicFileWriter::Pending {
    fs::path file;
    QSaveFile out;
    std::uint64_t size = 0;
};

AtomicFileWriter::AtomicFileWriter(const fs::path& file, FileAccess access, Durability)
    : pending_(std::make_unique<Pending>())
{
    if (file.filename().empty())
        fail(file, "No file name given.");
    pending_->file = file;
    pending_->out.setFileName(QString::fromStdWString(file.wstring()));
    if (!pending_->out.open(QIODevice::WriteOnly))
        fail(file, pending_->out.errorString().toStdString());
    if (access == FileAccess::OwnerOnly)
        pending_->out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

AtomicFileWriter::~AtomicFileWriter() = default;  // QSaveFile drops what was not committed

void AtomicFileWriter::append(std::string_view bytes)
{
    Pending& pending = *pending_;
    if (!pending.out.seek(static_cast<qint64>(pending.size))
        || pending.out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        fail(pending.file, pending.out.errorString().toStdString());
    pending.size += bytes.size();
}

void AtomicFileWriter::overwrite(std::uint64_t offset, std::string_view bytes)
{
    Pending& pending = *pending_;
    if (!pending.out.seek(static_cast<qint64>(offset))
        || pending.out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        fail(pending.file, pending.out.errorString().toStdString());
}

std::uint64_t AtomicFileWriter::size() const { return pending_->size; }

void AtomicFileWriter::commit()
{
    if (!pending_->out.commit())
        fail(pending_->file, pending_->out.errorString().toStdString());
}

#else

namespace {

std::string reasonOf(int error) { return std::string(std::strerror(error)) + "."; }

// The temporary file beside the target: made new (never an existing file or a link followed)
// and removed again unless it was put in place.
class TemporaryFile {
public:
    TemporaryFile(const fs::path& target, mode_t mode)
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = nameBeside(target, ".tmp-" + std::to_string(random() % 1000000000u));
            // Made with the permissions a new file gets (the umask applies), or the owner's alone.
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (descriptor_ >= 0 || errno != EEXIST)
                break;
        }
        if (descriptor_ < 0)
            fail(target, reasonOf(errno));
    }
    ~TemporaryFile()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        if (!placed_)
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return descriptor_; }
    const fs::path& path() const { return path_; }
    // Closes it; false (with errno) when the data may not all have reached the file.
    bool close()
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return ::close(descriptor) == 0;
    }
    void placed() { placed_ = true; }

private:
    fs::path path_;
    int descriptor_ = -1;
    bool placed_ = false;
};

bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAllAt(int descriptor, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(descriptor, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

// The rename reaches the disk too: the folder's entry is flushed as well (where the file
// system allows a folder to be opened for that).
void flushFolder(const fs::path& folder)
{
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// The new content in a file of the target's folder that has no name yet (O_TMPFILE): it is
// named only once it is whole, so a writer killed at any moment (SIGKILL waits for no
// section) leaves nothing behind. Not valid where the file system has no such files or
// /proc is not there to name it through; errno then says why.
class UnnamedFile {
public:
    UnnamedFile(const fs::path& target, mode_t mode)
    {
        if (::access("/proc/self/fd", X_OK) != 0) {
            errno = EOPNOTSUPP;
            return;
        }
        const fs::path folder = target.parent_path();
        // Made with the permissions a new file gets (the umask applies), or the owner's alone.
        descriptor_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    }
    ~UnnamedFile()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    bool valid() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // Gives it a name; false (with errno, EEXIST when the name is taken) when it cannot.
    bool nameAs(const fs::path& name) const
    {
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    // Gives it a fresh name beside the target, for a rename over a file that is there.
    fs::path nameNextTo(const fs::path& target) const
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = nameBeside(target, ".tmp-" + std::to_string(random() % 1000000000u));
            if (nameAs(name))
                return name;
            if (errno != EEXIST)
                break;
        }
        fail(target, reasonOf(errno));
    }

private:
    int descriptor_ = -1;
};

// Bytes gathered before they are written: a large file goes to the disk in large pieces.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

}  // namespace

struct AtomicFileWriter::Pending {
    fs::path file;
    Durability durability = Durability::Flushed;
    bool exists = false;  // a file (or a link) is there to be replaced
    std::optional<UnnamedFile> unnamed;
    std::optional<TemporaryFile> named;  // where the file system has no unnamed files
    std::string buffer;
    std::uint64_t written = 0;  // bytes of the file before the buffer's

    int descriptor() const { return unnamed ? unnamed->descriptor() : named->descriptor(); }
    void flushBuffer()
    {
        if (!buffer.empty() && !writeAll(descriptor(), buffer))
            fail(file, reasonOf(errno));
        written += buffer.size();
        buffer.clear();
    }
};

AtomicFileWriter::AtomicFileWriter(const fs::path& file, FileAccess access, Durability durability)
    : pending_(std::make_unique<Pending>())
{
    Pending& pending = *pending_;
    pending.file = file;
    pending.durability = durability;
    if (file.filename().empty())
        fail(file, "No file name given.");
    struct stat existing {};
    pending.exists = ::lstat(file.c_str(), &existing) == 0;
    if (pending.exists && S_ISDIR(existing.st_mode))
        fail(file, "It is a folder.");
    if (pending.exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        fail(file, "It is not a regular file.");

    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    pending.unnamed.emplace(file, mode);
    if (!pending.unnamed->valid()) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail(file, reasonOf(errno));
        // A file system without unnamed files: the content is written under a temporary name.
        pending.unnamed.reset();
        pending.named.emplace(file, mode);
    }
    // The permissions the new file takes: the owner's alone, or those of the file it replaces.
    if (access == FileAccess::OwnerOnly)
        ::fchmod(pending.descriptor(), 0600);
    else if (pending.exists && S_ISREG(existing.st_mode))
        ::fchmod(pending.descriptor(), existing.st_mode & 07777);
}

AtomicFileWriter::~AtomicFileWriter() = default;

void AtomicFileWriter::append(std::string_view bytes)
{
    Pending& pending = *pending_;
    if (pending.buffer.size() + bytes.size() > kWriteBuffer) {
        pending.flushBuffer();
        if (bytes.size() >= kWriteBuffer) {
            if (!writeAll(pending.descriptor(), bytes))
                fail(pending.file, reasonOf(errno));
            pending.written += bytes.size();
            return;
        }
    }
    pending.buffer.append(bytes);
}

void AtomicFileWriter::overwrite(std::uint64_t offset, std::string_view bytes)
{
    Pending& pending = *pending_;
    pending.flushBuffer();
    if (offset + bytes.size() > pending.written)
        fail(pending.file, "Bytes were to be written beyond the end of the file.");
    if (!writeAllAt(pending.descriptor(), bytes, static_cast<off_t>(offset)))
        fail(pending.file, reasonOf(errno));
}

std::uint64_t AtomicFileWriter::size() const { return pending_->written + pending_->buffer.size(); }

void AtomicFileWriter::commit()
{
    Pending& pending = *pending_;
    const fs::path& file = pending.file;
    const bool flushed = pending.durability == Durability::Flushed;
    pending.flushBuffer();
    if (flushed && ::fsync(pending.descriptor()) != 0)
        fail(file, reasonOf(errno));
    if (pending.unnamed) {
        if (!pending.exists && pending.unnamed->nameAs(file)) {
            if (flushed)
                flushFolder(file.parent_path());
            pending.unnamed.reset();
            return;
        }
        if (!pending.exists && errno != EEXIST)
            fail(file, reasonOf(errno));
        // A file is there (or came meanwhile): named beside it, then put in its place whole
        // by one rename.
        const fs::path temporary = pending.unnamed->nameNextTo(file);
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            fail(file, reasonOf(error));
        }
        pending.unnamed.reset();
    } else {
        if (!pending.named->close())
            fail(file, reasonOf(errno));
        if (::rename(pending.named->path().c_str(), file.c_str()) != 0)
            fail(file, reasonOf(errno));
        pending.named->placed();
        pending.named.reset();
    }
    if (flushed)
        flushFolder(file.parent_path());
}

#endif

namespace {

void writeWhole(const fs::path& file, std::string_view bytes, FileAccess access)
{
    AtomicFileWriter writer(file, access, AtomicFileWriter::Durability::Flushed);
    writer.append(bytes);
    writer.commit();
}

}  // namespace

void removeKilledWritersLeftovers(const fs::path& file, std::string_view leading)
{
#ifdef _WIN32
    (void)file;
    (void)leading;
#else
    constexpr std::string_view marker = ".tmp-";
    const std::string name = file.filename().string();
    if (name.empty())
        return;
    const fs::path folder = file.parent_path();
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string candidate = it->path().filename().string();
        const auto at = candidate.rfind(marker);
        if (at == std::string::npos || at + marker.size() == candidate.size())
            continue;
        const std::string digits = candidate.substr(at + marker.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The temporary's name: the file's own, or the file's cut short to fit the suffix.
        const std::string stem = candidate.substr(0, at);
        const fs::path leftover = folder / candidate;
        if (stem != name && !(name.starts_with(stem) && nameBeside(file, candidate.substr(at)) == leftover))
            continue;
        struct stat status {};
        if (::lstat(leftover.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const int descriptor = ::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        std::string start(leading.size(), '\0');
        const ssize_t got = ::pread(descriptor, start.data(), start.size(), 0);
        ::close(descriptor);
        if (got == static_cast<ssize_t>(leading.size()) && start == leading)
            ::unlink(leftover.c_str());
    }
#endif
}

void writeFileAtomically(const fs::path& file, std::string_view bytes, FileAccess access)
{
    UninterruptibleSection section;
    writeWhole(file, bytes, access);
}

void writeFileAtomicallyWhileEnding(const fs::path& file, std::string_view bytes)
{
    writeWhole(file, bytes, FileAccess::AsBefore);
}

}  // namespace ridgemark::platform
