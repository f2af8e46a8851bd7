/*
 * Turns an iconv code page name into the Firebird character set name. The name is first folded to
 * bare capitals, then tried as a Windows code page, then as an ISO 8859 part, and last against a
 * table of fixed names. The first match wins, and a name that matches nothing throws.
 */
#include "database/CharacterSet.h"

#include "database/DatabaseError.h"

#include <array>
#include <cctype>
#include <utility>

namespace ridgemark::database {

namespace {

// The name without letter case, "-", "_", " " or ".": "Windows-1252" is "WINDOWS1252".
std::string folded(std::string_view name)
{
    std::string key;
    for (const char c : name)
        if (c != '-' && c != '_' && c != ' ' && c != '.')
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

std::string withoutPrefix(const std::string& key, std::string_view prefix)
{
    // Empty when the prefix is missing and also when nothing follows it; isNumber() refuses both.
    return key.starts_with(prefix) ? key.substr(prefix.size()) : std::string();
}

bool isNumber(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string firebirdCharacterSet(std::string_view iconvName)
{
    const std::string key = folded(iconvName);

    // Windows code pages 1250 to 1258 under their usual names.
    for (const std::string_view prefix : {"WINDOWS", "CP", "WIN", "MSCP"}) {
        const std::string number = withoutPrefix(key, prefix);
        // With exactly four digits, comparing as text gives the same order as comparing as
        // numbers. "CP850" leaves "850", fails the length test and is left to the table below.
        if (isNumber(number) && number.size() == 4 && number >= "1250" && number <= "1258")
            return "WIN" + number;
    }
    // ISO 8859 parts that Firebird knows.
    for (const std::string_view prefix : {"ISO8859", "ISO"}) {
        // "ISO-8859-1" folds to "ISO88591" and leaves "1". The shorter prefix would leave "88591",
        // which the length test skips.
        const std::string part = withoutPrefix(key, prefix);
        if (!isNumber(part) || part.size() > 2)
            continue;
        // At most two digits get here, so stoi cannot overflow, and "01" becomes 1.
        const int number = std::stoi(part);
        if ((number >= 1 && number <= 9) || number == 13)
            return "ISO8859_" + std::to_string(number);
        if (number == 15)  // Firebird has no ISO8859_15
            break;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 25> aliases{{
        {"LATIN1", "ISO8859_1"}, {"LATIN2", "ISO8859_2"}, {"LATIN3", "ISO8859_3"}, {"LATIN4", "ISO8859_4"},
        {"LATIN5", "ISO8859_9"}, {"LATIN7", "ISO8859_13"}, {"CYRILLIC", "ISO8859_5"}, {"GREEK", "ISO8859_7"},
        {"KOI8R", "KOI8R"}, {"KOI8U", "KOI8U"}, {"ASCII", "ASCII"}, {"USASCII", "ASCII"},
        {"UTF8", "UTF8"}, {"TIS620", "TIS620"}, {"CP874", "TIS620"}, {"CP437", "DOS437"},
        {"IBM437", "DOS437"}, {"CP850", "DOS850"}, {"IBM850", "DOS850"}, {"CP852", "DOS852"},
        {"CP860", "DOS860"}, {"CP866", "DOS866"}, {"IBM852", "DOS852"}, {"IBM866", "DOS866"},
        {"MSANSI", "WIN1252"},
    }};
    // The keys must be written in folded form, or they would never match: "KOI8-R" arrives as
    // "KOI8R".
    for (const auto& [name, characterSet] : aliases)
        if (key == name)
            return std::string(characterSet);
    throw DatabaseError("the code page " + std::string(iconvName) + " has no Firebird character set");
}

}  // namespace ridgemark::database
