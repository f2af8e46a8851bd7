#include "platform/Settings.h"

#include "TestFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>

using ridgemark::platform::Settings;
using ridgemark::testing::TestFolder;

namespace {

// Clears the overriding variables for the test and restores nothing: tests own them.
struct CleanEnvironment {
    CleanEnvironment()
    {
        for (const char* name : {"RIDGEMARK_DATABASE", "RIDGEMARK_USER_NAME", "RIDGEMARK_PASSWORD",
                                 "RIDGEMARK_CLIENT_LIBRARY", "RIDGEMARK_ALIASES", "RIDGEMARK_SYSTEM_FOLDER",
                                 "RIDGEMARK_CODE_PAGE"})
            ::unsetenv(name);
    }
    ~CleanEnvironment() { ::unsetenv("RIDGEMARK_PASSWORD"); ::unsetenv("RIDGEMARK_USER_NAME"); }
};

}  // namespace

TEST(Settings, DefaultsHaveUserRootAndNoPassword)
{
    const CleanEnvironment clean;
    const TestFolder folder;
    const Settings settings = Settings::load(folder / "missing.ini");
    EXPECT_EQ(settings.userName, "root");
    EXPECT_EQ(settings.password, "");
    EXPECT_EQ(settings.codePage, "windows-1252");
    EXPECT_EQ(settings.clientLibrary, "");
    EXPECT_FALSE(settings.systemFolder.empty());
}

TEST(Settings, TheFileSetsValuesAndTheEnvironmentOverridesThem)
{
    const CleanEnvironment clean;
    const TestFolder folder;
    folder.write("ridgemark.ini",
                 "# installation\n[database]\nlocation = server:/data/SISTEMA.FDB\nuser_name = SYSDBA\n"
                 "password = se,cr=et \n; comment\n[system]\nfolder = /srv/win\ncode_page = ISO-8859-1\n");
    ::setenv("RIDGEMARK_USER_NAME", "OFFICE", 1);
    const Settings settings = Settings::load(folder / "ridgemark.ini");
    EXPECT_EQ(settings.databaseLocation, "server:/data/SISTEMA.FDB");
    EXPECT_EQ(settings.userName, "OFFICE");
    EXPECT_EQ(settings.password, "se,cr=et");
    EXPECT_EQ(settings.systemFolder, "/srv/win");
    EXPECT_EQ(settings.codePage, "ISO-8859-1");
}
