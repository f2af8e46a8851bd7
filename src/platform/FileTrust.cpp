#include "platform/FileTrust.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMostLinksFollowed = 40;

std::string describeUser(uid_t user)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return "user " + std::string(found->pw_name) + " (" + std::to_string(user) + ")";
    return "user " + std::to_string(user);
}

// Why people other than the trusted users can change this place, or nothing.
std::optional<std::string> openToOthers(const struct stat& status, const TrustedUsers& trusted)
{
    if (!trusted.contains(status.st_uid))
        return "belongs to " + describeUser(status.st_uid);
    if (S_ISLNK(status.st_mode))
        return std::nullopt;  // a link's own modes mean nothing; its folder decides who replaces it
    if (S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX))
        return std::nullopt;  // others may add their own entries, never touch the trusted ones
    if (status.st_mode & S_IWOTH)
        return "is writable by everyone";
    if (status.st_mode & S_IWGRP)
        return "is writable by its group";
    return std::nullopt;
}

UntrustedWriter cannotExamine(const fs::path& place, const std::string& why)
{
    return {place, "cannot be examined (" + why + ")"};
}

}  // namespace

TrustedUsers::TrustedUsers(std::vector<uid_t> users) : users_(std::move(users)) {}

TrustedUsers TrustedUsers::rootAndCurrentUser() { return TrustedUsers({::geteuid()}); }

bool TrustedUsers::contains(uid_t user) const
{
    return user == 0 || std::find(users_.begin(), users_.end(), user) != users_.end();
}

std::string UntrustedWriter::describe() const { return place.string() + " " + reason; }

std::optional<UntrustedWriter> findUntrustedWriter(const fs::path& path, const TrustedUsers& trusted)
{
    std::error_code error;
    const fs::path absolute = path.is_absolute() ? path : fs::current_path(error) / path;
    if (error)
        return cannotExamine(path, error.message());

    // The walk keeps `reached` a real folder (no links in it) that has been judged, with every
    // folder above it; links met on the way are replaced by their targets in `ahead`.
    const fs::path root = absolute.root_path();
    const fs::path below = absolute.relative_path();
    std::deque<fs::path> ahead(below.begin(), below.end());
    fs::path reached = root;
    struct stat status {};
    if (::lstat(root.c_str(), &status) != 0)
        return cannotExamine(root, std::strerror(errno));
    if (const auto why = openToOthers(status, trusted))
        return UntrustedWriter{root, *why};

    int linksFollowed = 0;
    while (!ahead.empty()) {
        const fs::path name = ahead.front();
        ahead.pop_front();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            reached = reached.parent_path();
            continue;
        }
        const fs::path place = reached / name;
        if (::lstat(place.c_str(), &status) != 0) {
            if (errno == ENOTDIR)
                return std::nullopt;  // nothing can ever be there
            if (errno != ENOENT)
                return cannotExamine(place, std::strerror(errno));
            // Nothing is there yet: whoever may add entries to the folder reached can put it
            // there, and a sticky folder keeps nobody from adding what is not there.
            if (::lstat(reached.c_str(), &status) != 0)
                return cannotExamine(reached, std::strerror(errno));
            if (status.st_mode & S_IWOTH)
                return UntrustedWriter{reached, "is writable by everyone, so anyone may create " + name.string()
                                                    + " in it"};
            if (status.st_mode & S_IWGRP)
                return UntrustedWriter{reached, "is writable by its group, so its members may create "
                                                    + name.string() + " in it"};
            return std::nullopt;
        }
        if (const auto why = openToOthers(status, trusted))
            return UntrustedWriter{place, *why};
        if (S_ISLNK(status.st_mode)) {
            if (++linksFollowed > kMostLinksFollowed)
                return UntrustedWriter{place, "leads through too many links"};
            const fs::path target = fs::read_symlink(place, error);
            if (error)
                return cannotExamine(place, error.message());
            if (target.is_absolute())
                reached = target.root_path();
            const fs::path rest = target.relative_path();
            ahead.insert(ahead.begin(), rest.begin(), rest.end());
            continue;
        }
        reached = place;
    }
    return std::nullopt;
}

bool readableByGroupOrOthers(const fs::path& file)
{
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace ridgemark::platform
