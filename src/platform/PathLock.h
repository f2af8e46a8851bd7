#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Errors.h"

namespace ridgemark::platform {

// Why a path could not be locked: another run holds it (holder() is its process id, 0 when it
// has not written it yet), or the lock cannot be taken as designed (something else lies at
// the lock's name, or its folder cannot be written or is not there). The text is a whole
// sentence for the person who must mend it.
class PathLockError : public InOutError {
public:
    PathLockError(const std::string& text, bool held, long holder)
        : InOutError(text), held_(held), holder_(holder) {}
    bool held() const { return held_; }
    long holder() const { return holder_; }

private:
    bool held_;
    long holder_;
};

// A lock on a path (the result file or the outcome report of a batch run) that every run on
// the machine sees, held until the object goes or the process ends: two runs never use one
// such path at once, and a second one never waits for the first.
//
// The lock is a file lock (flock) on a file beside the path, in its own folder:
// .<name>.ridgemark-lock (.<hash>.ridgemark-lock for a name too long for that), holding the
// holder's process id. Only those who may write that folder can make it, as they could put
// anything at the path itself; it is made 0600, and a run takes it only when it is a regular
// file of its own account (opened without following a link, never blocking on a pipe), so no
// other account can open or hold it. Two names of one place (a link to the folder, a bind
// mount) take the same lock. Its holder removes it when it lets go.
class PathLock {
public:
    // Takes the lock of `path`, which messages call `what` ("result file"); nothing when the
    // path names no file (empty, or a folder's name such as "." or "dir/"). Throws
    // PathLockError when another run holds it or when it cannot be taken as designed (a link,
    // a pipe or another account's file at its name; a folder that cannot be written, or is
    // not there: "Cannot create file ... Its folder ... does not exist.").
    static std::optional<PathLock> acquire(const std::filesystem::path& path, std::string_view what);
    // Where the lock of a path lies.
    static std::filesystem::path lockFileOf(const std::filesystem::path& path);

    // Removes the lock file while still holding it, then lets go.
    ~PathLock();
    PathLock(PathLock&& other) noexcept;
    PathLock& operator=(PathLock&& other) = delete;
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

private:
    PathLock(int descriptor, std::filesystem::path file) : descriptor_(descriptor), file_(std::move(file)) {}
    int descriptor_ = -1;
    std::filesystem::path file_;
};

}  // namespace ridgemark::platform
