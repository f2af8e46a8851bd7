/*
 * Maps fixed Windows paths to places under a configured folder and creates that folder on demand.
 * mapFixedPath() tests a lower-cased copy of the path, then builds the result from the original; a
 * path that matches goes through GetWindowsFolder(), so mapping it also touches the disk.
 */
#include "platform/SystemFolders.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Empty pieces are dropped, so doubled or trailing backslashes add no part.
std::vector<std::string> splitAtBackslashes(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('\\', start), path.size());
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

SystemFolders::SystemFolders(fs::path windowsFolder) : windowsFolder_(std::move(windowsFolder)) {}

fs::path SystemFolders::GetWindowsFolder() const
{
    // A folder that cannot be made shows up as a file error at its first use. The folders made
    // here are the user's alone: they hold the images of enrolled fingers.
    fs::path made;
    // Each pass extends the prefix by one part, so parents come before children. symlink_status()
    // does not follow links: a dangling link counts as present and is left alone.
    for (const fs::path& part : windowsFolder_ / "temp") {
        made /= part;
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(made, ignored)))
            ::mkdir(made.c_str(), 0700);
    }
    return windowsFolder_;
}

fs::path SystemFolders::mapFixedPath(std::string_view windowsPath) const
{
    const std::string lower = lowerAscii(windowsPath);
    // "c:\windows\" has 11 characters, and at least one must follow; the bare folder takes the
    // other branch.
    const bool underWindowsFolder = lower.size() > 11 && std::isalpha(static_cast<unsigned char>(lower[0]))
                                    && lower.substr(1, 10) == ":\\windows\\";
    if (!underWindowsFolder) {
        std::string slashes(windowsPath);
        std::replace(slashes.begin(), slashes.end(), '\\', '/');
        return fs::path(slashes);
    }
    // "C:\Windows\Temp\Teste2.bmp" leaves "Temp" and "Teste2.bmp", mapped to temp/Teste2.bmp.
    const auto parts = splitAtBackslashes(windowsPath.substr(11));
    fs::path mapped = GetWindowsFolder();
    for (std::size_t i = 0; i < parts.size(); ++i)
        mapped /= i + 1 < parts.size() ? lowerAscii(parts[i]) : parts[i];
    return mapped;
}

}  // namespace ridgemark::platform
