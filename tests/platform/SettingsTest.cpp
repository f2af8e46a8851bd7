/*
 * Loads settings from temporary files and checks both the values and the notes that explain what
 * was ignored. Values come from built-in defaults, then the file, then environment variables, each
 * overriding the one before. The later tests share a fixture that builds a private settings file
 * in nested folders and then loosens permissions or rewrites its contents. Since the environment
 * belongs to the whole process, variables must be cleared or set before each load.
 */
#include "platform/Settings.h"

#include "platform/Errors.h"
#include "platform/FileTrust.h"

#include "ScopedEnvironment.h"
#include "TestFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using ridgemark::platform::Settings;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// Clears the overriding variables for the test and restores nothing: tests own them.
struct CleanEnvironment {
    CleanEnvironment()
    {
        for (const char* name : {"RIDGEMARK_DATABASE", "RIDGEMARK_USER_NAME", "RIDGEMARK_PASSWORD",
                                 "RIDGEMARK_CLIENT_LIBRARY", "RIDGEMARK_ALIASES", "RIDGEMARK_SYSTEM_FOLDER",
                                 "RIDGEMARK_CODE_PAGE", "RIDGEMARK_DESK_COPY"})
            ::unsetenv(name);
    }
    // These two are cleared again because a test may set them with plain setenv, and they would
    // otherwise carry over into the next test in the process.
    ~CleanEnvironment() { ::unsetenv("RIDGEMARK_PASSWORD"); ::unsetenv("RIDGEMARK_USER_NAME"); }
};

}  // namespace

TEST(Settings, DefaultsHaveUserRootAndNoPassword)
{
    const CleanEnvironment clean;
    const TestFolder folder;
    // A path that does not exist is no error here: load returns the defaults.
    const Settings settings = Settings::load(folder / "missing.ini").settings;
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
    // The file mixes both comment styles and two sections. The password holds a comma and a second
    // "=" and is followed by a space, so it comes out as "se,cr=et" only if the line is split at
    // the first "=" and the value is trimmed.
    folder.write("ridgemark.ini",
                 "# installation\n[database]\nlocation = server:/data/SISTEMA.FDB\nuser_name = SYSDBA\n"
                 "password = se,cr=et \n; comment\n[system]\nfolder = /srv/win\ncode_page = ISO-8859-1\n");
    ::chmod((folder / "ridgemark.ini").c_str(), 0600);  // its password is used only then
    ::setenv("RIDGEMARK_USER_NAME", "OFFICE", 1);
    const Settings settings = Settings::load(folder / "ridgemark.ini").settings;
    EXPECT_EQ(settings.databaseLocation, "server:/data/SISTEMA.FDB");
    // The file says SYSDBA; the variable set above wins.
    EXPECT_EQ(settings.userName, "OFFICE");
    EXPECT_EQ(settings.password, "se,cr=et");
    EXPECT_EQ(settings.systemFolder, "/srv/win");
    EXPECT_EQ(settings.codePage, "ISO-8859-1");
}

// Goes through the sources of the folder from weakest to strongest: the cache folder of the
// desktop rules, then the file, then the variable. An empty path means that no copy is kept.
TEST(Settings, TheDesksCopyIsKeptInTheCacheFolderUnlessTurnedOff)
{
    const CleanEnvironment clean;
    const TestFolder folder;
    ridgemark::testing::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    EXPECT_EQ(Settings::load(folder / "missing.ini").settings.deskCopyFolder, folder / "cache" / "ridgemark" / "desk-copy");
    // A relative XDG_CACHE_HOME is ignored, as the XDG rules say.
    environment.set("XDG_CACHE_HOME", "cache");
    // HOME is pointed into the test folder as well, so the fallback gives a known path and not the
    // real home folder.
    environment.set("HOME", (folder / "home").string());
    EXPECT_EQ(Settings::load(folder / "missing.ini").settings.deskCopyFolder,
              folder / "home" / ".cache" / "ridgemark" / "desk-copy");

    folder.write("ridgemark.ini", "[database]\ndesk_copy = /srv/copies\n");
    EXPECT_EQ(Settings::load(folder / "ridgemark.ini").settings.deskCopyFolder, "/srv/copies");
    folder.write("ridgemark.ini", "[database]\ndesk_copy = off\n");
    const auto off = Settings::load(folder / "ridgemark.ini");
    EXPECT_TRUE(off.settings.deskCopyFolder.empty());
    // Turning the copy off is a valid choice, not a mistake in the file, so it leaves no note.
    EXPECT_TRUE(off.notes.empty());
    // The variable works without any settings file.
    environment.set("RIDGEMARK_DESK_COPY", "off");
    EXPECT_TRUE(Settings::load(folder / "missing.ini").settings.deskCopyFolder.empty());
}

namespace {

using ridgemark::platform::LoadedSettings;
using ridgemark::testing::ScopedEnvironment;

// Tests look for this text in the notes too, to make sure that a message never repeats the
// password.
constexpr char kPassword[] = "s3cr3t-pw";

// A desk's settings: office/desk/ridgemark.ini naming a client library and an alias
// registry kept elsewhere, with no overriding variable and an empty default place.
class SettingsFileOnADesk : public ::testing::Test {
protected:
    // Writes the files first and sets the modes last, so each test starts from permissions under
    // which everything in the file is used. The library and registry are named by full path, which
    // is what makes their own permissions matter.
    SettingsFileOnADesk()
    {
        // Moves the default place into the test folder, where nothing exists yet, so settings of
        // the account running the tests cannot get in.
        environment.set("XDG_CONFIG_HOME", (folder / "xdg").string());
        ::unsetenv("RIDGEMARK_CONFIG");
        folder.write("lib/libfbclient.so.2", "not really a library");
        folder.write("shared/aliases.conf", "[SISTEMA]\nSERVER NAME=servidor:/dados/SISTEMA.FDB\n");
        folder.write("office/desk/ridgemark.ini", "[database]\nlocation = servidor:/dados/SISTEMA.FDB\nuser_name = OFFICE\n"
                                                  "password = " + std::string(kPassword) + "\nclient_library = " +
                                                      library().string() + "\nalias_registry = " +
                                                      aliases().string() + "\n[system]\ncode_page = ISO-8859-1\n");
        setMode("office", 0755);
        setMode("office/desk", 0700);
        setMode("office/desk/ridgemark.ini", 0600);
    }

    // If others can already change a folder above the test folder, each path in it counts as
    // changeable and the expected notes would not match. The tests are then skipped, not failed.
    void SetUp() override
    {
        using namespace ridgemark::platform;
        if (const auto writer = findUntrustedWriter(folder.path(), TrustedUsers::rootAndCurrentUser()))
            GTEST_SKIP() << "the test folder itself can be changed by others: " << writer->describe();
    }

    // ASSERT_EQ needs a function that returns void. On failure it leaves only this helper, so the
    // calling test records the failure and goes on.
    void setMode(const fs::path& name, mode_t mode) const
    {
        ASSERT_EQ(::chmod((folder / name).c_str(), mode), 0) << name;
    }

    fs::path settingsFile() const { return folder / "office/desk/ridgemark.ini"; }
    fs::path library() const { return folder / "lib/libfbclient.so.2"; }
    fs::path aliases() const { return folder / "shared/aliases.conf"; }
    // Where the registry is looked for when neither the file nor a variable decides it; it follows
    // the XDG_CONFIG_HOME set in the constructor.
    fs::path defaultAliases() const { return folder / "xdg/ridgemark/aliases.conf"; }

    // The note is compared word for word, so a change to the message in the settings code has to
    // be made here as well.
    std::string passwordNote() const
    {
        return "the settings file " + settingsFile().string() +
               " can be read by other users; its password is ignored: make it readable by its owner only (chmod 600)";
    }
    // The place is given relative to the test folder and may be the file itself or a folder above
    // it, whichever others can change.
    std::string changedByOthersNote(const std::string& place, const std::string& reason) const
    {
        return "the settings file " + settingsFile().string() + " can be changed by other users (" +
               (folder / place).string() + " " + reason +
               "); its client_library and alias_registry are ignored: it and every folder above it must belong to "
               "you or root and be writable by their owner only (chmod go-w)";
    }

    // Declared first, so the overriding variables are gone before the other members are built.
    // Members are destroyed in reverse order, so its own clean-up runs last.
    const CleanEnvironment clean;
    ScopedEnvironment environment;
    TestFolder folder;
};

// Two separate rules meet in each row. Read access for others to the file costs it its password;
// write access for others to the file or a folder above costs it the library and registry it
// names. Either can apply without the other.
struct PermissionCase {
    const char* name;
    mode_t fileMode;
    mode_t deskMode;    // the folder that holds the file
    mode_t officeMode;  // the folder above it
    bool passwordUsed;
    bool namedFilesUsed;  // client_library and alias_registry
    bool passwordNote;
    const char* changedAt;  // where others can change the file; "" when nowhere
    const char* reason;
};

void PrintTo(const PermissionCase& row, std::ostream* out) { *out << row.name; }

class SettingsFilePermissions : public SettingsFileOnADesk, public ::testing::WithParamInterface<PermissionCase> {};

}  // namespace

TEST_P(SettingsFilePermissions, DecideWhichSettingsAreUsedAndWhatIsSaid)
{
    const PermissionCase& row = GetParam();
    setMode("office", row.officeMode);
    setMode("office/desk", row.deskMode);
    setMode("office/desk/ridgemark.ini", row.fileMode);

    const LoadedSettings loaded = Settings::load(settingsFile());
    const Settings& settings = loaded.settings;

    EXPECT_EQ(settings.password, row.passwordUsed ? kPassword : "");
    EXPECT_EQ(settings.clientLibrary, row.namedFilesUsed ? library().string() : "");
    // When the file's registry is ignored, the default place is used instead. Nothing exists there
    // in these cases, so it adds no note of its own.
    EXPECT_EQ(settings.aliasRegistry, row.namedFilesUsed ? aliases() : defaultAliases());
    // Every other setting of the file applies whatever its permissions.
    EXPECT_EQ(settings.userName, "OFFICE");
    EXPECT_EQ(settings.databaseLocation, "servidor:/dados/SISTEMA.FDB");
    EXPECT_EQ(settings.codePage, "ISO-8859-1");

    // The order matters in the comparison: the password note comes before the one about changes by
    // others.
    std::vector<std::string> expected;
    if (row.passwordNote)
        expected.push_back(passwordNote());
    if (*row.changedAt)
        expected.push_back(changedByOthersNote(row.changedAt, row.reason));
    EXPECT_EQ(loaded.notes, expected);
    // Checked even for rows where the password was accepted.
    for (const auto& note : loaded.notes)
        EXPECT_EQ(note.find(kPassword), std::string::npos) << note;
}

// Mode 0640 lets the group read but not write, so the password is dropped and the library kept.
// Mode 0775 on the outer folder does the reverse: the file stays unreadable to others, but the
// group could swap the folder below. Mode 0660 breaks both rules and gives two notes. In the
// sticky folder others cannot replace a file they do not own, so nothing is dropped.
INSTANTIATE_TEST_SUITE_P(
    Modes, SettingsFilePermissions,
    ::testing::Values(
        PermissionCase{"Private0600", 0600, 0700, 0755, true, true, false, "", ""},
        PermissionCase{"OwnerReadOnly0400", 0400, 0700, 0755, true, true, false, "", ""},
        PermissionCase{"GroupReadable0640", 0640, 0700, 0755, false, true, true, "", ""},
        PermissionCase{"WorldReadable0644", 0644, 0755, 0755, false, true, true, "", ""},
        PermissionCase{"GroupWritableFolderAbove", 0600, 0700, 0775, true, false, false, "office",
                       "is writable by its group"},
        PermissionCase{"GroupWritableFolder", 0600, 0770, 0755, true, false, false, "office/desk",
                       "is writable by its group"},
        PermissionCase{"WorldReadableInAFolderAnyoneCanWrite", 0644, 0777, 0755, false, false, true, "office/desk",
                       "is writable by everyone"},
        PermissionCase{"GroupWritableFile0660", 0660, 0700, 0755, false, false, true, "office/desk/ridgemark.ini",
                       "is writable by its group"},
        PermissionCase{"StickyFolderAnyoneCanAddTo", 0600, 01777, 0755, true, true, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The file's permissions decide about the file's password only. The variable still supplies one,
// and the note about the ignored password is given all the same.
TEST_F(SettingsFileOnADesk, ThePasswordVariableStillWorksWhenTheFilesPasswordIsIgnored)
{
    setMode("office/desk/ridgemark.ini", 0644);
    environment.set("RIDGEMARK_PASSWORD", "from-the-environment");
    const LoadedSettings loaded = Settings::load(settingsFile());
    EXPECT_EQ(loaded.settings.password, "from-the-environment");
    EXPECT_EQ(loaded.notes, std::vector<std::string>{passwordNote()});
}

TEST_F(SettingsFileOnADesk, AFileOthersCanChangeWithoutLibraryOrAliasesIsWorthNoNote)
{
    folder.write("office/desk/ridgemark.ini", "[database]\nuser_name = OFFICE\n");
    setMode("office/desk/ridgemark.ini", 0600);
    // Anyone could now swap the folder below, but the file names neither a library nor a registry,
    // so nothing is dropped and there is nothing to tell.
    setMode("office", 0777);
    const LoadedSettings loaded = Settings::load(settingsFile());
    EXPECT_EQ(loaded.settings.userName, "OFFICE");
    EXPECT_EQ(loaded.notes, std::vector<std::string>{});
}

TEST_F(SettingsFileOnADesk, ALibraryOrAliasRegistryOthersCanChangeIsNotUsed)
{
    // The two are opened in different ways: the registry through its folder, the library through
    // its own mode. Each note must name the place that is actually open. The settings file stays
    // private, so its password is still used.
    setMode("shared", 0777);
    ASSERT_EQ(::chmod(library().c_str(), 0666), 0);
    const LoadedSettings loaded = Settings::load(settingsFile());
    EXPECT_EQ(loaded.settings.clientLibrary, "");
    // A registry refused for its own permissions leaves an empty path. That differs from an
    // ignored alias_registry line, after which the default place applies.
    EXPECT_EQ(loaded.settings.aliasRegistry, fs::path());
    const std::string advice =
        "; it is not used: it and every folder above it must belong to you or root and be writable by their owner "
        "only (chmod go-w)";
    EXPECT_EQ(loaded.notes, (std::vector<std::string>{
                                "the client library " + library().string() + " named in the settings file " +
                                    settingsFile().string() + " can be changed by other users (" + library().string() +
                                    " is writable by everyone)" + advice,
                                "the alias registry " + aliases().string() + " can be changed by other users (" +
                                    (folder / "shared").string() + " is writable by everyone)" + advice}));
    EXPECT_EQ(loaded.settings.password, kPassword);
}

TEST_F(SettingsFileOnADesk, WhatTheEnvironmentNamesAndBareLibraryNamesAreTheCallersChoice)
{
    // The registry lies in an open folder and would be refused if the file named it; named by the
    // variable, it is used without a note. The bare library name has no folder that could be
    // judged, so it is kept as written.
    setMode("shared", 0777);
    folder.write("office/desk/ridgemark.ini", "[database]\nclient_library = libfbclient.so.2\n");
    setMode("office/desk/ridgemark.ini", 0600);
    environment.set("RIDGEMARK_ALIASES", aliases().string());
    const LoadedSettings loaded = Settings::load(settingsFile());
    EXPECT_EQ(loaded.settings.clientLibrary, "libfbclient.so.2");
    EXPECT_EQ(loaded.settings.aliasRegistry, aliases());
    EXPECT_EQ(loaded.notes, std::vector<std::string>{});
}

TEST_F(SettingsFileOnADesk, TheDefaultAliasRegistryIsHeldToTheSameRule)
{
    folder.write("xdg/ridgemark/aliases.conf", "[SISTEMA]\nSERVER NAME=planted:/SISTEMA.FDB\n");
    setMode("xdg/ridgemark", 0777);
    // Called without a path, load looks in the default places below XDG_CONFIG_HOME, where this
    // test has put just a registry.
    const LoadedSettings loaded = Settings::load();  // no settings file in the default place
    EXPECT_EQ(loaded.settings.aliasRegistry, fs::path());
    ASSERT_EQ(loaded.notes.size(), 1u);
    // "the alias registry " has 19 characters and the space after the path makes 20, so the
    // comparison covers the start of the note up to and including that space. The reason that
    // follows is left unchecked.
    EXPECT_EQ(loaded.notes[0].substr(0, 20 + defaultAliases().string().size()),
              "the alias registry " + defaultAliases().string() + " ");
}

// Loads three times as the variable changes: unset, naming a missing file, then naming a real one.
// A missing file in the default place is normal and stays silent, while one that was asked for by
// name is reported, though the defaults still apply.
TEST_F(SettingsFileOnADesk, AMissingFileIsNotedOnlyWhenRidgemarkConfigNamesIt)
{
    LoadedSettings loaded = Settings::load();
    EXPECT_EQ(loaded.notes, std::vector<std::string>{}) << "the default place holds nothing";
    EXPECT_EQ(loaded.settings.userName, "root");

    environment.set("RIDGEMARK_CONFIG", (folder / "nao-existe.ini").string());
    loaded = Settings::load();
    EXPECT_EQ(loaded.notes, std::vector<std::string>{"the settings file " + (folder / "nao-existe.ini").string() +
                                                     " named by RIDGEMARK_CONFIG does not exist; the built-in "
                                                     "settings and the environment apply"});
    EXPECT_EQ(loaded.settings.userName, "root");

    environment.set("RIDGEMARK_CONFIG", settingsFile().string());
    loaded = Settings::load();
    EXPECT_EQ(loaded.notes, std::vector<std::string>{});
    EXPECT_EQ(loaded.settings.userName, "OFFICE");
}

TEST_F(SettingsFileOnADesk, AFolderOrAPipeInsteadOfTheFileIsAnErrorThatNeverWaits)
{
    fs::create_directory(folder / "office/folder.ini");
    EXPECT_THROW(Settings::load(folder / "office/folder.ini"), ridgemark::platform::InOutError);
    // Opening a pipe for reading normally blocks until someone opens it for writing. No writer
    // exists here, so a plain open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "office/pipe.ini").c_str(), 0600), 0);
    EXPECT_THROW(Settings::load(folder / "office/pipe.ini"), ridgemark::platform::InOutError);
}

namespace {

// One file's contents, with the single note and the user name they should lead to. The user name
// shows whether the lines around a bad one were still applied.
struct LinesCase {
    const char* name;
    const char* contents;
    const char* note;      // the one note about the file's lines, after "has lines that are ignored: "; "" for none
    const char* userName;  // what user_name ends up as
};

void PrintTo(const LinesCase& row, std::ostream* out) { *out << row.name; }

class SettingsFileLines : public SettingsFileOnADesk, public ::testing::WithParamInterface<LinesCase> {};

}  // namespace

TEST_P(SettingsFileLines, LinesThatAreNotUsedAreNamedOnceWithoutTheirText)
{
    const LinesCase& row = GetParam();
    folder.write("office/desk/ridgemark.ini", row.contents);
    // Kept private, so no note about permissions mixes with the one about lines.
    setMode("office/desk/ridgemark.ini", 0600);
    const LoadedSettings loaded = Settings::load(settingsFile());
    EXPECT_EQ(loaded.settings.userName, row.userName);
    // At most one note is expected, however many lines are wrong; their complaints are joined by
    // "; ".
    std::vector<std::string> expected;
    if (*row.note)
        expected.push_back("the settings file " + settingsFile().string() + " has lines that are ignored: " + row.note);
    EXPECT_EQ(loaded.notes, expected);
    // A malformed line may hold a mistyped password, so such lines are reported by number and
    // their text must not appear.
    for (const auto& note : loaded.notes)
        EXPECT_EQ(note.find("hunter2"), std::string::npos) << note;
}

// Two rows are easy to misread. Settings below an unknown section are ignored without a complaint
// of their own, so [printer] gives one entry for three lines, and the user name comes from the
// later [database]. After a bad header such as "[data base]" the settings are likewise skipped
// silently, which leaves the default "root". "password hunter2 = x" does contain "=", but its key
// has a space and is no valid name, so the whole line counts as malformed and the key is not
// quoted.
INSTANTIATE_TEST_SUITE_P(
    Contents, SettingsFileLines,
    ::testing::Values(
        LinesCase{"Clean", "# desk 3\r\n[database]\r\n  user_name = OFFICE  \r\n\r\n; end\r\n", "", "OFFICE"},
        LinesCase{"NotKeyEqualsValue", "[database]\nuser_name = OFFICE\npassword hunter2\n",
                  "line 3 is not \"key = value\", a [section] or a comment", "OFFICE"},
        LinesCase{"AKeyThatIsNoName", "[database]\npassword hunter2 = x\nuser_name = OFFICE\n",
                  "line 2 is not \"key = value\", a [section] or a comment", "OFFICE"},
        LinesCase{"MistypedSetting", "[database]\nusername = OFFICE\npasword = hunter2\n",
                  "line 2: unknown setting \"username\" in [database]; line 3: unknown setting \"pasword\" in "
                  "[database]",
                  "root"},
        LinesCase{"SettingInTheWrongSection", "[system]\nuser_name = OFFICE\n",
                  "line 2: unknown setting \"user_name\" in [system]", "root"},
        LinesCase{"UnknownSectionNamedOnce", "[printer]\nport = 9100\nuser_name = OFFICE\n[database]\nuser_name = DESK\n",
                  "line 1: unknown section [printer]", "DESK"},
        LinesCase{"SettingOutsideAnySection", "user_name = OFFICE\n",
                  "line 1: \"user_name\" is outside any section", "root"},
        LinesCase{"SectionThatIsNoName", "[data base]\nuser_name = OFFICE\n", "line 1 is not a section name", "root"},
        LinesCase{"SeveralInOneNote", "garbage\n[database]\nuser_name = OFFICE\n[]\nstray\n",
                  "line 1 is not \"key = value\", a [section] or a comment; line 4 is not a section name; line 5 is "
                  "not \"key = value\", a [section] or a comment",
                  "OFFICE"}),
    [](const auto& info) { return std::string(info.param.name); });
