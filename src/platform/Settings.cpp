#include "platform/Settings.h"

#include "platform/CodePage.h"
#include "platform/Conversions.h"
#include "platform/Environment.h"
#include "platform/Errors.h"
#include "platform/FileContents.h"
#include "platform/FileIdentity.h"
#include "platform/FileTrust.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 10> kKnownSettings = {
    "database.location",  "database.user_name", "database.password", "database.client_library",
    "database.alias_registry", "database.connect_timeout", "database.lock_timeout", "database.desk_copy",
    "system.folder", "system.code_page"};
constexpr std::array<std::string_view, 2> kKnownSections = {"database", "system"};

std::string environment(const char* name) { return environmentValue(name).value_or(std::string()); }

// The user's home folder: HOME when it names one by an absolute path, else the account's own.
// A home that is unset, empty or relative would put the settings and every other default
// place under whatever folder the program is started from, where anyone who can write it
// could plant them.
fs::path homeFolder()
{
    const fs::path home = environment("HOME");
    if (home.is_absolute())
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && fs::path(found->pw_dir).is_absolute())
        return fs::path(found->pw_dir);
    throw InOutError("no home folder: HOME is not an absolute path and the account of user " +
                     std::to_string(::geteuid()) + " names none; set HOME");
}

// An XDG base folder when the variable names one by an absolute path (a relative one is
// ignored, as the XDG rules say), else its place under the home folder.
fs::path baseFolder(const char* variable, const fs::path& underHome)
{
    const fs::path chosen = environment(variable);
    return chosen.is_absolute() ? chosen : homeFolder() / underHome;
}

fs::path configFolder() { return baseFolder("XDG_CONFIG_HOME", ".config") / "ridgemark"; }

fs::path cacheFolder() { return baseFolder("XDG_CACHE_HOME", ".cache") / "ridgemark"; }

fs::path dataFolder() { return baseFolder("XDG_DATA_HOME", fs::path(".local") / "share") / "ridgemark"; }

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& known)
{
    return std::find(known.begin(), known.end(), name) != known.end();
}

// A name that can be repeated in a note: a mistyped line may hold the password, so a line
// that does not look like a setting is named by its number alone.
bool looksLikeAName(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

constexpr char kKeepToYourself[] =
    "it and every folder above it must belong to you or root and be writable by their owner only (chmod go-w)";

// What a settings file says: "section.key" -> value, and the lines it does not use.
struct SettingsFile {
    std::map<std::string, std::string> values;
    std::vector<std::string> unusedLines;
};

SettingsFile parseSettings(std::istream& in)
{
    SettingsFile parsed;
    std::string section;
    bool knownSection = true;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string at = "line " + std::to_string(number);
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';')
            continue;
        if (trimmed.front() == '[' && trimmed.back() == ']' && trimmed.size() >= 2) {
            section = std::string(Trim(trimmed.substr(1, trimmed.size() - 2)));
            knownSection = isOneOf(section, kKnownSections);
            if (!looksLikeAName(section))
                parsed.unusedLines.push_back(at + " is not a section name");
            else if (!knownSection)
                parsed.unusedLines.push_back(at + ": unknown section [" + section + "]");
            continue;
        }
        const auto equals = trimmed.find('=');
        const std::string key(Trim(trimmed.substr(0, equals)));
        if (equals == std::string_view::npos || !looksLikeAName(key)) {
            parsed.unusedLines.push_back(at + " is not \"key = value\", a [section] or a comment");
            continue;
        }
        if (!knownSection)
            continue;  // its section is reported once, at its heading
        if (section.empty()) {
            parsed.unusedLines.push_back(at + ": \"" + key + "\" is outside any section");
            continue;
        }
        const std::string name = section + "." + key;
        if (!isOneOf(name, kKnownSettings)) {
            parsed.unusedLines.push_back(at + ": unknown setting \"" + key + "\" in [" + section + "]");
            continue;
        }
        parsed.values[name] = std::string(Trim(trimmed.substr(equals + 1)));
    }
    return parsed;
}

// Why the file could not be read, for whoever sets up the desk: the system's reason, who owns
// the file with which modes, who the program runs as, and what makes it readable.
std::string whyUnreadable(const fs::path& file, const std::string& error)
{
    std::string why = error;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return why;
    const std::string runsAs = accountName(::geteuid());
    why += " It belongs to " + accountName(status.st_uid) + " with mode " + octalMode(status.st_mode)
           + ", and the program runs as " + runsAs;
    if (status.st_uid != ::geteuid())
        why += ": the settings file of a desk is its user's own; as root, run: chown " + runsAs + " '"
               + file.string() + "' && chmod 600 '" + file.string() + "'";
    else
        why += ": run: chmod 600 '" + file.string() + "'";
    return why;
}

// The file's settings, or nothing when it is not there. Throws when it is there but is not
// a file that can be read (a folder, a device, a pipe that would block).
std::optional<SettingsFile> readSettingsFile(const fs::path& file)
{
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found)
        return std::nullopt;
    if (error)
        throw InOutError("cannot read the settings file " + file.string() + ": " + error.message());
    if (status.type() != fs::file_type::regular)
        throw InOutError("cannot read the settings file " + file.string() + ": it is not a regular file");
    std::optional<std::string> text;
    try {
        text = readAtMost(file, kLargestSetUpFile);
    } catch (const InOutError& error) {
        throw InOutError("cannot read the settings file " + file.string() + ": " + whyUnreadable(file, error.what()));
    }
    if (!text)
        throw InOutError("the settings file " + file.string() + " is larger than " +
                         std::to_string(kLargestSetUpFile / 1024) + " KiB, which no settings file is: it is not read");
    std::istringstream in(*text);
    return parseSettings(in);
}

std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// Takes out of the file's values what the file's own permissions do not allow, with the
// notes that say why.
void applyFilePermissions(const fs::path& file, SettingsFile& parsed, const TrustedUsers& trusted,
                          std::vector<std::string>& notes)
{
    auto& values = parsed.values;
    const auto sets = [&](const char* name) {
        const auto found = values.find(name);
        return found != values.end() && !found->second.empty();
    };
    if (sets("database.password") && readableByGroupOrOthers(file)) {
        values.erase("database.password");
        notes.push_back("the settings file " + file.string() +
                        " can be read by other users; its password is ignored: make it readable by its "
                        "owner only (chmod 600)");
    }
    if (sets("database.client_library") || sets("database.alias_registry")) {
        if (const auto writer = findUntrustedWriter(file, trusted)) {
            values.erase("database.client_library");
            values.erase("database.alias_registry");
            notes.push_back("the settings file " + file.string() + " can be changed by other users (" +
                            writer->describe() + "); its client_library and alias_registry are ignored: " +
                            kKeepToYourself);
        }
    }
}

// Why a file that the settings name (or the default alias registry) is not used. A file that
// is not there yet is not used either while others could create it, and is said so: it would
// not be used if made.
std::string untrustedFileNote(const std::string& what, const fs::path& file, const UntrustedWriter& writer)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error)))
        return what + " does not exist, and others could create it (" + writer.describe() +
               "); it would not be used if made: " + kKeepToYourself;
    return what + " can be changed by other users (" + writer.describe() + "); it is not used: " + kKeepToYourself;
}

// Files, the database and the reader's library hold one byte a character, ASCII as it is:
// a code page of two bytes a character (UTF-16) or another ASCII (EBCDIC) would turn every
// text and path the program writes into something nobody reads.
void refuseCodePageOtherThanEightBit(const std::string& codePage)
{
    const std::string setting = "the setting system.code_page (RIDGEMARK_CODE_PAGE) ";
    switch (CodePage::kindOf(codePage)) {
    case CodePage::Kind::EightBitAscii:
        return;
    case CodePage::Kind::Unknown:
        throw ConvertError(setting + "names no code page that iconv knows: '" + codePage + "'");
    case CodePage::Kind::Other:
        throw ConvertError(setting + "must be an 8-bit code page that keeps ASCII as it is (windows-1252, "
                                     "ISO-8859-1, CP850 ...), not '" + codePage + "'");
    }
}

template <typename T>
void take(T& field, const std::map<std::string, std::string>& file, const char* key, const char* variable)
{
    if (const auto found = file.find(key); found != file.end())
        field = T(found->second);
    if (const auto value = environmentValue(variable))
        field = T(*value);
}

// A number of seconds from 1 to a day.
void take(int& seconds, const std::map<std::string, std::string>& file, const char* key, const char* variable)
{
    std::string text;
    take(text, file, key, variable);
    if (text.empty())
        return;
    std::int32_t number = 0;
    try {
        number = StrToInt(text);
    } catch (const ConvertError&) {
        number = 0;
    }
    if (number < 1 || number > 86400)
        throw ConvertError("the setting " + std::string(key) + " (" + variable
                           + ") must be a whole number of seconds from 1 to 86400, not '" + text + "'");
    seconds = number;
}

// Defaults, then the file, then the environment; `missingNote` says whether a missing file is
// worth a note, and `namedBy` how it was named.
LoadedSettings loadFrom(const fs::path& settingsFile, bool missingNote, const std::string& namedBy)
{
    LoadedSettings loaded;
    Settings& settings = loaded.settings;
    auto& notes = loaded.notes;
    const TrustedUsers trusted = TrustedUsers::rootAndCurrentUser();
    settings.databaseLocation = (dataFolder() / "SISTEMA.FDB").string();
    settings.aliasRegistry = configFolder() / "aliases.conf";
    settings.systemFolder = dataFolder() / "windows";
    settings.deskCopyFolder = cacheFolder() / "desk-copy";

    SettingsFile file;
    if (auto read = readSettingsFile(settingsFile)) {
        file = std::move(*read);
        if (!file.unusedLines.empty())
            notes.push_back("the settings file " + settingsFile.string() + " has lines that are ignored: " +
                            joined(file.unusedLines, "; "));
        applyFilePermissions(settingsFile, file, trusted, notes);
    } else if (missingNote) {
        notes.push_back("the settings file " + settingsFile.string() + namedBy +
                        " does not exist; the built-in settings and the environment apply");
    }

    take(settings.databaseLocation, file.values, "database.location", "RIDGEMARK_DATABASE");
    take(settings.userName, file.values, "database.user_name", "RIDGEMARK_USER_NAME");
    take(settings.password, file.values, "database.password", "RIDGEMARK_PASSWORD");
    take(settings.clientLibrary, file.values, "database.client_library", "RIDGEMARK_CLIENT_LIBRARY");
    take(settings.aliasRegistry, file.values, "database.alias_registry", "RIDGEMARK_ALIASES");
    take(settings.connectTimeoutSeconds, file.values, "database.connect_timeout", "RIDGEMARK_CONNECT_TIMEOUT");
    take(settings.lockTimeoutSeconds, file.values, "database.lock_timeout", "RIDGEMARK_LOCK_TIMEOUT");
    take(settings.systemFolder, file.values, "system.folder", "RIDGEMARK_SYSTEM_FOLDER");
    take(settings.deskCopyFolder, file.values, "database.desk_copy", "RIDGEMARK_DESK_COPY");
    if (settings.deskCopyFolder == "off")
        settings.deskCopyFolder.clear();
    take(settings.codePage, file.values, "system.code_page", "RIDGEMARK_CODE_PAGE");
    refuseCodePageOtherThanEightBit(settings.codePage);

    // The library and the alias registry that the file (or, for the registry, the default
    // place) names are held to the same rule; what the environment names is the caller's
    // own choice. A bare library name is looked for in the system's library folders only.
    if (!environmentValue("RIDGEMARK_CLIENT_LIBRARY") && settings.clientLibrary.find('/') != std::string::npos) {
        if (const auto writer = findUntrustedWriter(settings.clientLibrary, trusted)) {
            notes.push_back(untrustedFileNote("the client library " + settings.clientLibrary + " named in the settings file "
                                                  + settingsFile.string(),
                                              settings.clientLibrary, *writer));
            settings.clientLibrary.clear();
        }
    }
    if (!environmentValue("RIDGEMARK_ALIASES") && !settings.aliasRegistry.empty()) {
        if (const auto writer = findUntrustedWriter(settings.aliasRegistry, trusted)) {
            notes.push_back(
                untrustedFileNote("the alias registry " + settings.aliasRegistry.string(), settings.aliasRegistry, *writer));
            settings.aliasRegistry.clear();
        }
    }
    return loaded;
}

}  // namespace

fs::path Settings::defaultSettingsFile()
{
    const std::string chosen = environment("RIDGEMARK_CONFIG");
    return chosen.empty() ? configFolder() / "ridgemark.ini" : fs::path(chosen);
}

LoadedSettings Settings::load()
{
    // A missing file in the default place is the usual case; one that RIDGEMARK_CONFIG names
    // is a mistake.
    const bool named = !environment("RIDGEMARK_CONFIG").empty();
    return loadFrom(defaultSettingsFile(), named, " named by RIDGEMARK_CONFIG");
}

LoadedSettings Settings::load(const fs::path& settingsFile) { return loadFrom(settingsFile, true, ""); }

}  // namespace ridgemark::platform
