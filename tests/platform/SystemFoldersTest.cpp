/*
 * Puts a folder of the test's choosing in the place of the Windows folder and checks what is made
 * on disk and where backslash paths lead.
 */
#include "platform/SystemFolders.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

using ridgemark::platform::SystemFolders;
using ridgemark::testing::TestFolder;

TEST(SystemFolders, TheWindowsFolderIsMadeWithItsTempFolderWhenAskedFor)
{
    const TestFolder folder;
    const SystemFolders folders(folder / "win");
    // Construction leaves the disk alone; the call below is what creates both folders.
    EXPECT_FALSE(std::filesystem::exists(folder / "win"));
    EXPECT_EQ(folders.GetWindowsFolder(), folder / "win");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "win" / "temp"));
}

TEST(SystemFolders, FixedWindowsPathsMapUnderTheWindowsFolder)
{
    const TestFolder folder;
    const SystemFolders folders(folder / "win");
    // Case and drive letter do not matter for the prefix, while the file name keeps its case, as
    // TESTE.JPG shows.
    const std::pair<const char*, std::filesystem::path> cases[] = {
        {"c:\\windows\\temp\\teste2.bmp", folder / "win" / "temp" / "teste2.bmp"},
        {"C:\\WINDOWS\\TEMP\\TESTE.JPG", folder / "win" / "temp" / "TESTE.JPG"},
        {"E:\\Windows\\Temp\\x.bmp", folder / "win" / "temp" / "x.bmp"},
        {"c:\\other\\file.txt", "c:/other/file.txt"},
        {"relative\\name.txt", "relative/name.txt"},
    };
    for (const auto& [windowsPath, expected] : cases)
        EXPECT_EQ(folders.mapFixedPath(windowsPath), expected) << windowsPath;
}
