#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ridgemark::platform {

// A lock on a path (the result file of a batch run) that every run on the machine sees, held
// until the object goes or the process ends: two runs never use one result path at once.
// The path is known by its folder's identity (device and inode) and its last name, so two
// names of one place (a link to the folder, a bind mount) take the same lock. The lock is a
// file lock (flock) on a file of the lock folder, <temporary folder>/ridgemark-locks (made
// for everyone, sticky, as /tmp is); the result's own folder gets nothing of the run's.
class PathLock {
public:
    // Takes the lock, waiting at most `wait` for another holder to let it go; `waiting` is
    // called once when the wait begins. Nothing when the path cannot be locked at all (its
    // folder is not there, or the lock folder cannot be used: the run goes on unlocked, as
    // one that has nothing to share). Throws InOutError when another run still holds it
    // after the wait.
    static std::optional<PathLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds wait,
                                           const std::function<void()>& waiting);
    ~PathLock();
    PathLock(PathLock&& other) noexcept;
    PathLock& operator=(PathLock&& other) = delete;
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

private:
    explicit PathLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

}  // namespace ridgemark::platform
