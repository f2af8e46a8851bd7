#include "platform/Settings.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path homeFolder() { return fs::path(environment("HOME")); }

fs::path configFolder()
{
    const std::string xdg = environment("XDG_CONFIG_HOME");
    return (xdg.empty() ? homeFolder() / ".config" : fs::path(xdg)) / "ridgemark";
}

fs::path dataFolder()
{
    const std::string xdg = environment("XDG_DATA_HOME");
    return (xdg.empty() ? homeFolder() / ".local" / "share" : fs::path(xdg)) / "ridgemark";
}

// "section.key" -> value, from an INI-style file.
std::map<std::string, std::string> readSettingsFile(const fs::path& file)
{
    std::map<std::string, std::string> values;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ignored;
        if (fs::exists(file, ignored))
            throw InOutError("cannot read the settings file " + file.string());
        return values;
    }
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';')
            continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            section = std::string(Trim(trimmed.substr(1, trimmed.size() - 2)));
            continue;
        }
        const auto equals = trimmed.find('=');
        if (equals == std::string_view::npos)
            continue;
        values[section + "." + std::string(Trim(trimmed.substr(0, equals)))] =
            std::string(Trim(trimmed.substr(equals + 1)));
    }
    return values;
}

template <typename T>
void take(T& field, const std::map<std::string, std::string>& file, const char* key, const char* variable)
{
    if (const auto found = file.find(key); found != file.end())
        field = T(found->second);
    if (const char* value = std::getenv(variable))
        field = T(std::string(value));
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

}  // namespace

fs::path Settings::defaultSettingsFile()
{
    const std::string chosen = environment("RIDGEMARK_CONFIG");
    return chosen.empty() ? configFolder() / "ridgemark.ini" : fs::path(chosen);
}

Settings Settings::load() { return load(defaultSettingsFile()); }

Settings Settings::load(const fs::path& settingsFile)
{
    Settings settings;
    settings.databaseLocation = (dataFolder() / "SISTEMA.FDB").string();
    settings.aliasRegistry = configFolder() / "aliases.conf";
    settings.systemFolder = dataFolder() / "windows";

    const auto file = readSettingsFile(settingsFile);
    take(settings.databaseLocation, file, "database.location", "RIDGEMARK_DATABASE");
    take(settings.userName, file, "database.user_name", "RIDGEMARK_USER_NAME");
    take(settings.password, file, "database.password", "RIDGEMARK_PASSWORD");
    take(settings.clientLibrary, file, "database.client_library", "RIDGEMARK_CLIENT_LIBRARY");
    take(settings.aliasRegistry, file, "database.alias_registry", "RIDGEMARK_ALIASES");
    take(settings.connectTimeoutSeconds, file, "database.connect_timeout", "RIDGEMARK_CONNECT_TIMEOUT");
    take(settings.lockTimeoutSeconds, file, "database.lock_timeout", "RIDGEMARK_LOCK_TIMEOUT");
    take(settings.systemFolder, file, "system.folder", "RIDGEMARK_SYSTEM_FOLDER");
    take(settings.codePage, file, "system.code_page", "RIDGEMARK_CODE_PAGE");
    return settings;
}

}  // namespace ridgemark::platform
