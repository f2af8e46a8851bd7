/*
 * Builds a sibling's name, shortening the end of the original name and never the suffix.
 */
#include "platform/NameBeside.h"

#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

// The longest name the folder's file system takes, in bytes.
std::size_t longestName(const fs::path& folder)
{
#ifdef _WIN32
    (void)folder;
    return 255;
#else
    const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 both on failure and where there is no fixed limit; both fall back to
    // 255.
    return longest > 0 ? static_cast<std::size_t>(longest) : 255;
#endif
}

}  // namespace

fs::path nameBeside(const fs::path& place, std::string_view suffix)
{
    const fs::path folder = place.parent_path();
    fs::path::string_type name = place.filename().native();
    const std::size_t longest = longestName(folder);
    // With a limit of 255, a 250-byte name and a 7-byte suffix, the name is cut to 248. The second
    // test keeps the subtraction from wrapping below zero.
    if (name.size() + suffix.size() > longest && suffix.size() < longest)
        name.resize(longest - suffix.size());
    name.append(suffix.begin(), suffix.end());
    return folder / name;
}

}  // namespace ridgemark::platform
