#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ridgemark::platform {

// A folder for what only this account may read. One that is missing is made (0700, and any
// missing folders above it as usual); one that is there is used only as it is, when it is a
// folder (not a link) of this account's that nobody else may open, and is never changed: a
// folder others share (a drop folder, /tmp) keeps its permissions. Returns why the folder
// cannot be used, or nothing when it can.
std::optional<std::string> preparePrivateFolder(const std::filesystem::path& folder);

}  // namespace ridgemark::platform
