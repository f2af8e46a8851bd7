#pragma once

#include <filesystem>
#include <string_view>

namespace ridgemark::platform {

// The program's own stand-in for the Windows folder (a setting), with its temp folder
// inside. Fixed Windows paths that the system uses, such as "c:\windows\temp\teste2.bmp",
// map to their place under it.
class SystemFolders {
public:
    explicit SystemFolders(std::filesystem::path windowsFolder);

    // The Windows folder; it and its temp folder (and any folder above them) are created on
    // demand, for the user alone (0700).
    std::filesystem::path GetWindowsFolder() const;

    // A fixed Windows path under the Windows folder ("<drive>:\windows\..." in any letter
    // case) becomes the same place under GetWindowsFolder(): folder names in lower case,
    // the file name as written. Any other path only has its backslashes turned into slashes.
    std::filesystem::path mapFixedPath(std::string_view windowsPath) const;

private:
    std::filesystem::path windowsFolder_;
};

}  // namespace ridgemark::platform
