#include "platform/PathLock.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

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

// The lock folder, made when missing; nothing when it is not a real folder (a link, a file)
// of root's or this user's.
std::optional<fs::path> lockFolder()
{
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error) / "ridgemark-locks";
    if (error)
        return std::nullopt;
    if (::mkdir(folder.c_str(), 01777) == 0)
        ::chmod(folder.c_str(), 01777);  // whatever the umask took away
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return std::nullopt;
    return folder;
}

}  // namespace

std::optional<PathLock> PathLock::acquire(const fs::path& path, std::chrono::milliseconds wait,
                                          const std::function<void()>& waiting)
{
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    struct stat folderStatus {};
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (::stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode))
        return std::nullopt;
    const auto locks = lockFolder();
    if (!locks)
        return std::nullopt;
    char key[80];
    std::snprintf(key, sizeof key, "%llx-%llx-%016llx", static_cast<unsigned long long>(folderStatus.st_dev),
                  static_cast<unsigned long long>(folderStatus.st_ino),
                  static_cast<unsigned long long>(hashOf(name.string())));
    const fs::path lockFile = *locks / key;
    // Read-only is enough for flock, so a lock file made by another account serves too; never
    // through a link, never blocking on something that is not a file.
    // An existing lock file is opened without O_CREAT: in a sticky folder the system may refuse
    // O_CREAT on another user's file (fs.protected_regular), even to root.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int descriptor = -1;
    for (int attempt = 0; attempt < 3 && descriptor < 0; ++attempt) {
        descriptor = ::open(lockFile.c_str(), kFlags);
        if (descriptor < 0 && errno == ENOENT)
            descriptor = ::open(lockFile.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        if (descriptor < 0 && errno != EEXIST && errno != ENOENT)
            break;
    }
    if (descriptor < 0)
        return std::nullopt;
    PathLock lock(descriptor);
    struct stat lockStatus {};
    if (::fstat(descriptor, &lockStatus) != 0 || !S_ISREG(lockStatus.st_mode))
        return std::nullopt;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return lock;
    if (errno != EWOULDBLOCK)
        return std::nullopt;
    if (wait.count() > 0 && waiting)
        waiting();
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return lock;
    }
    throw InOutError("Another run is still using \"" + path.string() + "\" after "
                     + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count())
                     + " seconds of waiting; two runs never share a result file at once, and nothing was done.");
}

PathLock::~PathLock()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

PathLock::PathLock(PathLock&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }

}  // namespace ridgemark::platform
