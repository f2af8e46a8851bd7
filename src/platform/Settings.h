#pragma once

#include <filesystem>
#include <string>

namespace ridgemark::platform {

// The installation's settings. They come from one settings file, and each can be
// overridden by an environment variable (named beside each field), which tests use.
//
// The settings file is $RIDGEMARK_CONFIG, or else ridgemark.ini in $XDG_CONFIG_HOME/ridgemark
// (~/.config/ridgemark). It holds "key = value" lines under [database] and [system];
// "#" or ";" start a comment line. A missing file leaves every default in force.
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
    // [system]
    std::filesystem::path systemFolder;      // folder = ...          RIDGEMARK_SYSTEM_FOLDER
    std::string codePage = "windows-1252";   // code_page = ...       RIDGEMARK_CODE_PAGE

    // Defaults, then the settings file, then the environment.
    static Settings load();
    // Defaults, then the given settings file (if it exists), then the environment.
    static Settings load(const std::filesystem::path& settingsFile);

    // Where load() reads its file.
    static std::filesystem::path defaultSettingsFile();
};

}  // namespace ridgemark::platform
