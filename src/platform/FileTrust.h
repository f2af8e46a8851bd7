#pragma once

// Whether a file can be trusted with what it holds or names, judged by ownership and mode
// bits (tests and the program may run as root, which reads and writes whatever the bits
// say, so trying the access would prove nothing):
// - who besides a set of trusted users could change what a path leads to: the file itself,
//   any folder on its way from the root, or a link followed on the way;
// - whether the file's group or others may read it.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ridgemark::platform {

// The users whose changes to a file are accepted: root, always, and the ones given.
class TrustedUsers {
public:
    explicit TrustedUsers(std::vector<uid_t> users = {});
    // Root and the user the program runs as.
    static TrustedUsers rootAndCurrentUser();

    bool contains(uid_t user) const;

private:
    std::vector<uid_t> users_;
};

// A place where someone untrusted can change what a path leads to.
struct UntrustedWriter {
    std::filesystem::path place;  // the file itself, a folder on its way, or a link followed
    std::string reason;           // "is writable by its group", "belongs to user 1001", ...

    // "<place> <reason>", for messages.
    std::string describe() const;
};

// The first place, from the root down, where anyone but the trusted users can change what
// `path` leads to, or nothing when no one else can. A place is open to others when it
// belongs to an untrusted user (an owner can always change its modes), or when its group or
// others may write it; a folder with the sticky bit (such as /tmp) does not count as
// writable, since others may then not remove or rename what they do not own in it. Links
// are followed, each judged where it lies. A relative path starts at the current folder.
// A path that does not exist is judged by the folders that would hold it: only their
// writers could create it, and a sticky folder lets everyone who may write it create what is
// not there yet. A place that cannot be examined counts as open to others.
std::optional<UntrustedWriter> findUntrustedWriter(const std::filesystem::path& path, const TrustedUsers& trusted);

// The file's group or others may read it (links followed). False when it does not exist.
bool readableByGroupOrOthers(const std::filesystem::path& file);

}  // namespace ridgemark::platform
