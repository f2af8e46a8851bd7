#pragma once

#include <filesystem>
#include <string_view>

namespace ridgemark::platform {

// A name beside `place` for a file that stands in for it a while (a temporary, a backup):
// the place's own name followed by `suffix`, that name cut short where the whole would be
// longer than the file system lets a name be, so that every name it takes can be written.
std::filesystem::path nameBeside(const std::filesystem::path& place, std::string_view suffix);

}  // namespace ridgemark::platform
