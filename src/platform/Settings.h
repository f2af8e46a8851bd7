#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::platform {

struct LoadedSettings;

// The installation's settings. They come from one settings file, and each can be
// overridden by an environment variable (named beside each field), which tests use.
//
// The settings file is $RIDGEMARK_CONFIG, or else ridgemark.ini in $XDG_CONFIG_HOME/ridgemark
// (~/.config/ridgemark). It holds "key = value" lines under [database] and [system];
// "#" or ";" start a comment line. A missing file leaves every default in force.
//
// The file is trusted only as far as its permissions allow: a password in a file that its
// group or others may read is not used, and client_library and alias_registry are not used
// from a file that anyone but the user and root can change (the file or a folder above it),
// nor when the file or library they name can be changed so; an alias decides where the
// password is sent. Lines that are not "key = value", a [section] or a comment, unknown
// settings and unknown sections are ignored. Loading says each of these once, in a note.
struct Settings {
    // [database]
    std::string databaseLocation;            // location = ...        RIDGEMARK_DATABASE
    std::string userName = "root";           // user_name = ...       RIDGEMARK_USER_NAME
    std::string password;                    // password = ...        RIDGEMARK_PASSWORD (no built-in value)
    std::string clientLibrary;               // client_library = ...  RIDGEMARK_CLIENT_LIBRARY
    std::filesystem::path aliasRegistry;     // alias_registry = ...  RIDGEMARK_ALIASES
    // Whole seconds: how long opening the database may take before it is given up, and how
    // long an enrolment waits for another desk that is storing a fingerprint.
    int connectTimeoutSeconds = 30;          // connect_timeout = ... RIDGEMARK_CONNECT_TIMEOUT
    int lockTimeoutSeconds = 30;             // lock_timeout = ...    RIDGEMARK_LOCK_TIMEOUT
    // Where the desk keeps its copy of the templates it read through a server; empty ("off")
    // keeps none. Default: $XDG_CACHE_HOME/ridgemark/desk-copy (~/.cache/ridgemark/desk-copy).
    std::filesystem::path deskCopyFolder;    // desk_copy = ...       RIDGEMARK_DESK_COPY
    // [system]
    std::filesystem::path systemFolder;      // folder = ...          RIDGEMARK_SYSTEM_FOLDER
    std::string codePage = "windows-1252";   // code_page = ...       RIDGEMARK_CODE_PAGE

    // Defaults, then the settings file, then the environment. A missing file is worth a note
    // only when RIDGEMARK_CONFIG names it. Throws InOutError when the file is there but cannot
    // be read.
    static LoadedSettings load();
    // Defaults, then the given settings file, then the environment; a missing file is noted.
    static LoadedSettings load(const std::filesystem::path& settingsFile);

    // Where load() reads its file.
    static std::filesystem::path defaultSettingsFile();
};

// Settings with what loading them found that the person should be told: one text each,
// never holding the password.
struct LoadedSettings {
    Settings settings;
    std::vector<std::string> notes;
};

}  // namespace ridgemark::platform
