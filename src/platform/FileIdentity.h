#pragma once

#include <filesystem>

namespace ridgemark::platform {

// Whether two paths name the same file, however each is written: through links, other
// folders, or another hard link of it. Paths that do not name an existing file compare by
// where they would be made.
bool namesSameFile(const std::filesystem::path& first, const std::filesystem::path& second);

// Removes what an earlier run left at a path, when it is a regular file or a link (the link
// itself, never what it points to); a folder, a device or anything else there is left alone,
// and nothing there is fine. Throws InOutError naming the path when a file or link there
// cannot be removed, so that nobody takes it for this run's.
void removeLeftover(const std::filesystem::path& path);

}  // namespace ridgemark::platform
