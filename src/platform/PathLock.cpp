#include "platform/PathLock.h"

#include "platform/FileIdentity.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

constexpr char kSuffix[] = ".ridgemark-lock";
constexpr std::size_t kLongestName = 255;  // NAME_MAX of the file systems an office uses
// Tries at taking a lock file that its holder removes at the moment it is opened.
constexpr int kAttempts = 8;

// A stable name for any last name (which may be long or hold any byte): FNV-1a, 64 bits.
std::uint64_t hashOf(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISLNK(mode))
        return "a link";
    return "not a regular file";
}

// Closes a descriptor unless it is handed on.
struct Descriptor {
    int value = -1;
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
    int release()
    {
        const int kept = value;
        value = -1;
        return kept;
    }
};

// The process id its holder wrote into the lock file; 0 when none is there yet.
long holderOf(int descriptor)
{
    char text[32] = {};
    const ssize_t got = ::pread(descriptor, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    return std::strtol(text, nullptr, 10);
}

}  // namespace

fs::path PathLock::lockFileOf(const fs::path& path)
{
    const std::string name = path.filename().string();
    std::string lockName = "." + name + kSuffix;
    if (lockName.size() > kLongestName) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(hashOf(name)));
        lockName = "." + std::string(hash) + kSuffix;
    }
    return path.parent_path() / lockName;
}

std::optional<PathLock> PathLock::acquire(const fs::path& path, std::string_view what)
{
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const std::string about = "The " + std::string(what) + " \"" + path.string() + "\"";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    struct stat folderStatus {};
    const bool reached = ::stat(folder.c_str(), &folderStatus) == 0;
    const int reachError = errno;
    if (!reached && reachError != ENOENT && reachError != ENOTDIR)
        throw PathLockError(about + " cannot be kept from other runs: its folder \"" + folder.string()
                                + "\" cannot be reached (" + std::strerror(reachError) + "); nothing was done.",
                            false, 0);
    if (!reached || !S_ISDIR(folderStatus.st_mode)) {
        // Nothing can be there, and nothing can be written there.
        throw PathLockError("Cannot create file \"" + path.string() + "\". Its folder \"" + folder.string() + "\" "
                                + (reached ? "is not a folder." : "does not exist."),
                            false, 0);
    }
    const fs::path lockFile = lockFileOf(path);
    const auto cannot = [&](const std::string& why) {
        return PathLockError(about + " cannot be kept from other runs: its lock \"" + lockFile.string() + "\" " + why
                                 + "; nothing was done.",
                             false, 0);
    };
    // Read and write, so that its holder can say who it is; never through a link, never
    // blocking on something that is not a file.
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Descriptor lock{::open(lockFile.c_str(), kFlags, 0600)};
        if (lock.value < 0) {
            const int error = errno;
            struct stat found {};
            if (error == ELOOP)
                throw cannot("is a link, and a run never follows one there");
            if (::lstat(lockFile.c_str(), &found) == 0 && found.st_uid != ::geteuid())
                throw cannot("belongs to " + accountName(found.st_uid) + ", not to " + accountName(::geteuid())
                             + ", the account this run is (a run makes it for its own account alone)");
            if (::lstat(lockFile.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
                throw cannot("is " + kindOf(found.st_mode) + ", not a file a run made");
            throw cannot(std::string("cannot be made in its folder (") + std::strerror(error) + ")");
        }
        struct stat status {};
        if (::fstat(lock.value, &status) != 0)
            throw cannot(std::string("cannot be read (") + std::strerror(errno) + ")");
        if (status.st_uid != ::geteuid())
            throw cannot("belongs to " + accountName(status.st_uid) + ", not to " + accountName(::geteuid())
                         + ", the account this run is (a run makes it for its own account alone)");
        if (!S_ISREG(status.st_mode))
            throw cannot("is " + kindOf(status.st_mode) + ", not a file a run made");
        if ((status.st_mode & 077) != 0) {
            // Not one a run made (others may open it, and so hold it): a new one takes its place.
            ::unlink(lockFile.c_str());
            continue;
        }
        if (::flock(lock.value, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                throw cannot(std::string("cannot be locked (") + std::strerror(errno) + ")");
            const long holder = holderOf(lock.value);
            throw PathLockError("Another run" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string())
                                    + " is using the " + std::string(what) + " \"" + path.string() + "\": it serves "
                                    "one call at a time, so this run did nothing and left it to that run; call again "
                                    "once that run has ended.",
                                true, holder);
        }
        // Its holder may have removed it between the opening and the lock: only the file that
        // is still at the name counts.
        struct stat named {};
        if (::lstat(lockFile.c_str(), &named) != 0 || named.st_dev != status.st_dev || named.st_ino != status.st_ino)
            continue;
        const std::string holder = std::to_string(::getpid()) + "\n";
        if (::ftruncate(lock.value, 0) != 0 || ::pwrite(lock.value, holder.data(), holder.size(), 0) < 0) {
            // The lock holds all the same; only who holds it goes unsaid.
        }
        return PathLock(lock.release(), lockFile);
    }
    throw cannot("was replaced again and again while the run took it");
}

PathLock::~PathLock()
{
    if (descriptor_ < 0)
        return;
    // Removed only while it is still the file at its name, and still held: a run that opened
    // it meanwhile finds it gone from its name and makes a new one.
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor_, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        ::unlink(file_.c_str());
    ::close(descriptor_);
}

PathLock::PathLock(PathLock&& other) noexcept : descriptor_(other.descriptor_), file_(std::move(other.file_))
{
    other.descriptor_ = -1;
}

}  // namespace ridgemark::platform
