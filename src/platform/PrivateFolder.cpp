/*
 * Makes a folder meant for this account alone, or returns the reason it cannot be used; nothing
 * means success. On POSIX a folder just made passes through the same checks as one found there,
 * and an existing one is never altered to pass them.
 */
#include "platform/PrivateFolder.h"

#ifdef _WIN32
#include <QDir>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ridgemark::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<std::string> preparePrivateFolder(const fs::path& folder)
{
    // Folders under the account's profile are the account's own.
    if (!QDir().mkpath(QString::fromStdWString(folder.wstring())))
        return "it cannot be made";
    return std::nullopt;
}

#else

namespace {

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::optional<std::string> preparePrivateFolder(const fs::path& folder)
{
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return std::string("it cannot be looked at: ") + std::strerror(errno);
        // A failure here goes unreported because the mkdir below then fails too and gives the
        // reason.
        std::error_code ignored;
        if (folder.has_parent_path())
            fs::create_directories(folder.parent_path(), ignored);
        // EEXIST is accepted since another process may have made the folder after the first lstat;
        // the second lstat fetches what is there now for the checks below.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string("it cannot be made: ") + std::strerror(errno);
        if (::lstat(folder.c_str(), &status) != 0)
            return std::string("it cannot be looked at: ") + std::strerror(errno);
    }
    if (S_ISLNK(status.st_mode))
        return "it is a link";
    if (!S_ISDIR(status.st_mode))
        return "it is not a folder";
    if (status.st_uid != ::geteuid())
        return "it belongs to another account (user id " + std::to_string(status.st_uid) + ")";
    // Mode 0750 leaves 050 under the mask and is refused, even if only the group has access.
    if ((status.st_mode & 077) != 0)
        return "others may open it (mode " + modeText(status.st_mode) + ")";
    return std::nullopt;
}

#endif

}  // namespace ridgemark::platform
