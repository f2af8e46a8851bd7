#include "database/ClientLibraryPlaces.h"

#include <gtest/gtest.h>

#include <set>

using namespace ridgemark::database;

TEST(ClientLibraryPlaces, TheFourteenWindowsPlacesFollowTheWindowsFoldersDrive)
{
    const auto places = windowsClientLibraryPlaces("C:\\Users\\balcao", "C:\\Ridgemark\\", "E:\\WINDOWS");
    const std::vector<ClientLibraryPlace> expected{
        {"fbclient.dll", "C:\\Users\\balcao\\fbclient.dll"},
        {"C:\\Ridgemark\\fbclient.dll", "C:\\Ridgemark\\fbclient.dll"},
        {"E:\\WINDOWS\\SYSWOW64\\fbclient.dll", "E:\\WINDOWS\\SYSWOW64\\fbclient.dll"},
        {"E:\\WINDOWS\\SYSWOW64\\gds32.dll", "E:\\WINDOWS\\SYSWOW64\\gds32.dll"},
        {"E:\\Program Files (x86)\\Firebird\\Firebird_2_0\\bin\\fbclient.dll",
         "E:\\Program Files (x86)\\Firebird\\Firebird_2_0\\bin\\fbclient.dll"},
        {"E:\\Program Files (x86)\\Firebird\\Firebird_2_1\\bin\\fbclient.dll",
         "E:\\Program Files (x86)\\Firebird\\Firebird_2_1\\bin\\fbclient.dll"},
        {"E:\\Program Files (x86)\\Firebird\\Firebird_2_5\\bin\\fbclient.dll",
         "E:\\Program Files (x86)\\Firebird\\Firebird_2_5\\bin\\fbclient.dll"},
        {"E:\\Program Files (x86)\\Firebird\\Firebird_3_0\\fbclient.dll",
         "E:\\Program Files (x86)\\Firebird\\Firebird_3_0\\fbclient.dll"},
        {"E:\\Program Files\\Firebird\\Firebird_2_0\\bin\\fbclient.dll",
         "E:\\Program Files\\Firebird\\Firebird_2_0\\bin\\fbclient.dll"},
        {"E:\\Program Files\\Firebird\\Firebird_2_1\\bin\\fbclient.dll",
         "E:\\Program Files\\Firebird\\Firebird_2_1\\bin\\fbclient.dll"},
        {"E:\\Program Files\\Firebird\\Firebird_2_5\\bin\\fbclient.dll",
         "E:\\Program Files\\Firebird\\Firebird_2_5\\bin\\fbclient.dll"},
        {"E:\\Program Files\\Firebird\\Firebird_3_0\\fbclient.dll",
         "E:\\Program Files\\Firebird\\Firebird_3_0\\fbclient.dll"},
        {"E:\\WINDOWS\\system32\\fbclient.dll", "E:\\WINDOWS\\system32\\fbclient.dll"},
        {"E:\\WINDOWS\\system32\\gds32.dll", "E:\\WINDOWS\\system32\\gds32.dll"},
    };
    EXPECT_EQ(places, expected);
    // The program's folder gets its backslash when given without one.
    EXPECT_EQ(windowsClientLibraryPlaces("C:\\x", "C:\\Ridgemark", "E:\\WINDOWS")[1].path, "C:\\Ridgemark\\fbclient.dll");
}

TEST(ClientLibraryPlaces, TheFirstExistingPlaceWinsSoTheCurrentFolderBeatsTheProgramFolder)
{
    const auto places = windowsClientLibraryPlaces("C:\\balcao", "C:\\Ridgemark\\", "E:\\WINDOWS");
    std::set<std::string> existing{"C:\\Ridgemark\\fbclient.dll", "E:\\WINDOWS\\system32\\gds32.dll", "fbclient.dll"};
    auto exists = [&](const std::string& file) { return existing.count(file) > 0; };
    EXPECT_EQ(firstExistingPlace(places, exists), "C:\\balcao\\fbclient.dll");
    existing.erase("fbclient.dll");
    EXPECT_EQ(firstExistingPlace(places, exists), "C:\\Ridgemark\\fbclient.dll");
    existing = {"E:\\Program Files\\Firebird\\Firebird_2_5\\bin\\fbclient.dll", "E:\\WINDOWS\\system32\\gds32.dll"};
    EXPECT_EQ(firstExistingPlace(places, exists), "E:\\Program Files\\Firebird\\Firebird_2_5\\bin\\fbclient.dll");
    existing.clear();
    EXPECT_EQ(firstExistingPlace(places, exists), "");
}

TEST(ClientLibraryPlaces, LinuxPlacesAreTheCurrentAndProgramFoldersThenTheSystems)
{
    const auto places = linuxClientLibraryPlaces("/home/balcao", "/opt/ridgemark/bin", {"/usr/lib/x86_64-linux-gnu"});
    std::vector<std::string> paths;
    for (const auto& place : places) {
        EXPECT_EQ(place.tested, place.path);
        paths.push_back(place.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "/home/balcao/libfbclient.so.2", "/home/balcao/libfbclient.so",
                         "/opt/ridgemark/bin/libfbclient.so.2", "/opt/ridgemark/bin/libfbclient.so",
                         "/usr/lib/x86_64-linux-gnu/libfbclient.so.2", "/usr/lib/x86_64-linux-gnu/libfbclient.so"}));
    EXPECT_FALSE(systemLibraryFolders().empty());
}
