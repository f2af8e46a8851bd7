#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace ridgemark::platform {

// Whether two paths name the same file, however each is written: through links, other
// folders, or another hard link of it. Paths that do not name an existing file yet are the
// same place when their folders are one folder (the same device and inode, so a bind mount
// or a link to the folder counts) and their last names are equal.
bool namesSameFile(const std::filesystem::path& first, const std::filesystem::path& second);

// Why what lies at a path is not a file that a run may remove or replace, or nothing when it
// may (nothing is there, or a regular file the run can read, or a link that names one). A
// link is judged by what it names: a link to a device, a pipe, a folder or a descriptor of
// the process (/dev/stdout, /dev/fd/1, /proc/self/fd/1) is refused, and so is a name in /dev
// or /proc, which is the system's and never an office's file. Whether the run can read the
// file is judged by its owner, group and mode bits, as for any user, even when the program
// runs as root: a file of another account that the bits keep from this one is not this
// run's. A folder, a device or a pipe at the path itself is not refused here (it is left
// alone and the job's writer says so).
std::optional<std::string> whyNotReplaceable(const std::filesystem::path& path);

// Removes what an earlier run left at a path, when it is a regular file or a link that names
// a regular file or nothing (the link itself, never what it points to); a folder, a device,
// a link to one or anything else there is left alone, and nothing there is fine. Throws
// InOutError naming the path when a file or link there cannot be removed, so that nobody
// takes it for this run's.
void removeLeftover(const std::filesystem::path& path);

// For messages about who may read a file: the account name of a user id (its number when the
// account database does not know it), and a mode's permission bits as four octal digits.
std::string accountName(uid_t user);
std::string octalMode(mode_t mode);

}  // namespace ridgemark::platform
