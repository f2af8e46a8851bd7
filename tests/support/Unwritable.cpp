/*
 * Takes write access away from one path and gives it back in the destructor. The way is chosen by
 * the effective user, and immutable_ or permissions_ records what has to be undone.
 */
#include "Unwritable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ridgemark::testing {

namespace fs = std::filesystem;

namespace {

// Sets or clears the immutable flag; false when the file system or the user cannot.
bool setImmutable(const fs::path& place, bool immutable)
{
    const int descriptor = ::open(place.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Change one bit and keep the others, since SETFLAGS replaces the whole set.
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(descriptor);
    return done;
}

}  // namespace

Unwritable::Unwritable(fs::path place) : place_(std::move(place))
{
    if (::geteuid() == 0) {
        immutable_ = held_ = setImmutable(place_, true);
        return;
    }
    std::error_code error;
    permissions_ = fs::status(place_, error).permissions();
    fs::permissions(place_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    // The permission change may succeed and still not stop writing, so access() is asked; for
    // example 0644 becomes 0444 and W_OK must now fail.
    held_ = !error && ::access(place_.c_str(), W_OK) != 0;
}

Unwritable::~Unwritable()
{
    if (immutable_) {
        setImmutable(place_, false);
    } else if (permissions_ != fs::perms{}) {
        std::error_code ignored;
        fs::permissions(place_, permissions_, fs::perm_options::replace, ignored);
    }
}

}  // namespace ridgemark::testing
