#include "platform/FileIdentity.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ridgemark::platform {

namespace fs = std::filesystem;

bool namesSameFile(const fs::path& first, const fs::path& second)
{
    if (first.empty() || second.empty())
        return false;
    std::error_code error;
    if (fs::exists(first, error) && fs::exists(second, error))
        return fs::equivalent(first, second, error);
    const fs::path firstPlace = fs::weakly_canonical(fs::absolute(first, error), error);
    const fs::path secondPlace = fs::weakly_canonical(fs::absolute(second, error), error);
    return !error && firstPlace == secondPlace;
}

void removeLeftover(const fs::path& path)
{
    if (path.empty())
        return;
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0)
        return;
    if (!S_ISREG(found.st_mode) && !S_ISLNK(found.st_mode))
        return;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw InOutError("Cannot delete file \"" + path.string() + "\". " + std::strerror(errno) + ".");
}

}  // namespace ridgemark::platform
