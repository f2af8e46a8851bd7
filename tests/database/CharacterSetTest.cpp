#include "database/CharacterSet.h"
#include "database/DatabaseError.h"

#include <gtest/gtest.h>

using namespace ridgemark::database;

TEST(CharacterSet, CodePageNamesMapToFirebirdCharacterSets)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"windows-1252", "WIN1252"}, {"CP1252", "WIN1252"},     {"WINDOWS-1250", "WIN1250"},
        {"cp1258", "WIN1258"},       {"ISO-8859-1", "ISO8859_1"}, {"iso8859-2", "ISO8859_2"},
        {"ISO_8859-13", "ISO8859_13"}, {"latin1", "ISO8859_1"},   {"CP850", "DOS850"},
        {"IBM437", "DOS437"},        {"KOI8-R", "KOI8R"},         {"UTF-8", "UTF8"},
        {"MS-ANSI", "WIN1252"},
    };
    for (const auto& [codePage, characterSet] : cases)
        EXPECT_EQ(firebirdCharacterSet(codePage), characterSet) << codePage;
}

TEST(CharacterSet, ACodePageWithoutFirebirdCounterpartIsAnError)
{
    for (const char* codePage : {"ISO-8859-15", "CP1259", "EBCDIC-US", ""}) {
        try {
            firebirdCharacterSet(codePage);
            ADD_FAILURE() << codePage << " was accepted";
        } catch (const DatabaseError& error) {
            EXPECT_NE(std::string(error.what()).find("no Firebird character set"), std::string::npos);
        }
    }
}
