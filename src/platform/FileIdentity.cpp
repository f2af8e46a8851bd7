/*
 * Tells whether two paths name one file, and whether a path may be removed or replaced.
 * whyNotReplaceable returns a reason against it, or nothing, after looking at the name, the link
 * and its target, and the read permission. removeLeftover does the deleting and checks only the
 * kind of file, so the tests for system names and readability are made in whyNotReplaceable alone.
 */
#include "platform/FileIdentity.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

// The folder that holds the path's last name, followed through links, and that last name;
// nothing when the last name is no file name ("..", "." or none) or the folder is not there.
struct Place {
    // Device and inode identify the folder, not the file, so a file that does not exist yet can
    // still be compared.
    dev_t device = 0;
    ino_t inode = 0;
    fs::path name;
};

std::optional<Place> placeOf(const fs::path& path)
{
    const fs::path name = path.filename();
    // A path ending in a slash, such as "out/", has an empty last name and gives nothing.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return Place{status.st_dev, status.st_ino, name};
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

bool inGroup(gid_t group)
{
    // Tested separately because getgroups need not list the effective group.
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // A failure gives -1, so the loop does not run and the answer is false.
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

// The mode bits let the user the program runs as read the file (root is judged as anyone).
bool bitsAllowReading(const struct stat& status)
{
    // The first class that matches decides alone, as in the kernel: an owner facing mode 0044 is
    // refused although group and others may read.
    if (status.st_uid == ::geteuid())
        return (status.st_mode & S_IRUSR) != 0;
    if (inGroup(status.st_gid))
        return (status.st_mode & S_IRGRP) != 0;
    return (status.st_mode & S_IROTH) != 0;
}

// A name of the system's: in /proc, or in /dev but for /dev/shm, the shared memory folder
// where anyone may keep files.
bool underSystemFolder(const fs::path& path)
{
    std::error_code error;
    // Dots are removed from the text without following links: "/tmp/../proc/x" counts as under
    // /proc, but a link into /proc does not. Callers must resolve links themselves.
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error)
        return false;
    const fs::path relative = absolute.relative_path();
    auto part = relative.begin();
    if (part == relative.end())
        return false;
    if (*part == "proc")
        return true;
    if (*part != "dev")
        return false;
    ++part;
    // "/dev" itself and "/dev/null" are the system's; "/dev/shm" and "/dev/shm/x" are not.
    return part == relative.end() || *part != "shm";
}

}  // namespace

bool namesSameFile(const fs::path& first, const fs::path& second)
{
    if (first.empty() || second.empty())
        return false;
    std::error_code error;
    const bool firstExists = fs::exists(first, error);
    const bool secondExists = fs::exists(second, error);
    // Compares the files themselves, so two hard links to one file count as the same.
    if (firstExists && secondExists)
        return fs::equivalent(first, second, error);
    if (firstExists != secondExists)
        return false;
    // Neither exists, so the folders are compared by identity and the last names by exact
    // spelling. Two routes to one folder through links still match.
    const auto firstPlace = placeOf(first);
    const auto secondPlace = placeOf(second);
    if (firstPlace && secondPlace)
        return firstPlace->device == secondPlace->device && firstPlace->inode == secondPlace->inode
            && firstPlace->name == secondPlace->name;
    // Reached when at least one path has no usable place, for example because its folder is
    // missing too; the part that exists is resolved and the rest compared as text.
    const fs::path firstWhere = fs::weakly_canonical(fs::absolute(first, error), error);
    const fs::path secondWhere = fs::weakly_canonical(fs::absolute(second, error), error);
    return !error && firstWhere == secondWhere;
}

std::optional<std::string> whyNotReplaceable(const fs::path& path)
{
    if (path.empty())
        return std::nullopt;
    if (underSystemFolder(path))
        return "a name of the system's (in /dev or /proc), never a file of the office's";
    struct stat own {};
    // lstat examines a link itself, not its target. A missing path is no obstacle, since there is
    // nothing to replace.
    if (::lstat(path.c_str(), &own) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        return "cannot be examined (" + std::string(std::strerror(errno)) + ")";
    }
    struct stat named = own;
    if (S_ISLNK(own.st_mode)) {
        if (::stat(path.c_str(), &named) != 0)
            return std::nullopt;  // a link that names nothing: only the link goes
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        std::error_code unresolved;
        const fs::path resolved = fs::weakly_canonical(fs::absolute(path, unresolved), unresolved);
        const fs::path targetPlace = target.is_absolute() ? target : path.parent_path() / target;
        // Both forms are needed. A link to /dev/stdout may resolve to an ordinary file, so only
        // the target as written shows the system name; in a chain of links ending in /dev/null,
        // only the resolved path shows it. A relative target is joined to the link's folder first.
        if (underSystemFolder(targetPlace) || (!unresolved && underSystemFolder(resolved)))
            return "a link to " + target.string() + ", a name of the system's (in /dev or /proc), never a file of "
                   "the office's";
        if (!S_ISREG(named.st_mode))
            return "a link to " + target.string() + ", which is " + kindOf(named.st_mode)
                   + ": only a regular file is removed or replaced";
    }
    if (!S_ISREG(named.st_mode))
        return std::nullopt;  // left alone where it is; the writer says it cannot be replaced
    // For a link, named holds the target's owner and mode, so the target's readability is what
    // counts.
    if (!bitsAllowReading(named))
        return "a file this run cannot read (it belongs to " + accountName(named.st_uid) + " with mode "
               + octalMode(named.st_mode) + "): a file the run cannot read is never taken for an earlier answer";
    return std::nullopt;
}

void removeLeftover(const fs::path& path)
{
    if (path.empty())
        return;
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0)
        return;
    if (S_ISLNK(found.st_mode)) {
        struct stat named {};
        // A link to a folder, device or pipe stays. One to a regular file, or to nothing, goes on
        // to unlink, which removes the link and leaves the target.
        if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
            return;
    } else if (!S_ISREG(found.st_mode)) {
        return;
    }
    // ENOENT is accepted because the file may have vanished since lstat, which is the result
    // wanted.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw InOutError("Cannot delete file \"" + path.string() + "\". " + std::strerror(errno) + ".");
}

std::string accountName(uid_t user)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no entry, leaving found null; that case and any
    // error give the number instead. The name points into buffer, so it is copied on return.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(user);
}

std::string octalMode(mode_t mode)
{
    char text[8];
    // The mask drops the file type and keeps the permission and set-id bits: 0100640 prints as
    // "0640".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace ridgemark::platform
