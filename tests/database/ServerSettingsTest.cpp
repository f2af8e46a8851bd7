/*
 * Pins down how scanServerSetting picks a value out of KEY=value lines. The last matching line
 * wins, a DATABASE NAME line also counts when the server name is asked for, a key must match
 * exactly from the start of the line, and the value is cut to a hundred characters but otherwise
 * left as it is.
 */
#include "database/ServerSettings.h"

#include <gtest/gtest.h>

using ridgemark::database::scanServerSetting;

namespace {

using Lines = std::vector<std::string>;

}  // namespace

TEST(ServerSettings, TheLastHitWinsOverBothLineForms)
{
    EXPECT_EQ(scanServerSetting({"SERVER NAME=srv:/a.fdb", "USER NAME=SYSDBA", "DATABASE NAME=/b.fdb"}, "SERVER NAME"),
              "/b.fdb");
    EXPECT_EQ(scanServerSetting({"DATABASE NAME=/b.fdb", "SERVER NAME=srv:/a.fdb", "OPEN MODE=READ/WRITE"}, "SERVER NAME"),
              "srv:/a.fdb");
    EXPECT_EQ(scanServerSetting({"SERVER NAME=one", "SERVER NAME=two"}, "SERVER NAME"), "two");
}

TEST(ServerSettings, OnlyExactLineStartsAreHits)
{
    // Each line misses the key in one way: case, a leading blank, a blank before the equals sign,
    // a letter in front, and mixed case on the other line form.
    const Lines lines{"server name=lower", " SERVER NAME=indented", "SERVER NAME =blank", "XSERVER NAME=other",
                      "Database Name=mixed"};
    EXPECT_EQ(scanServerSetting(lines, "SERVER NAME"), "");
    // "DATABASE NAME=" counts for the server name only.
    EXPECT_EQ(scanServerSetting({"DATABASE NAME=/b.fdb"}, "USER NAME"), "");
    EXPECT_EQ(scanServerSetting({"USER NAME=SYSDBA", "DATABASE NAME=/b.fdb"}, "USER NAME"), "SYSDBA");
}

TEST(ServerSettings, AtMostAHundredCharactersAndNothingTrimmed)
{
    const std::string hundred(100, 'x');
    EXPECT_EQ(scanServerSetting({"SERVER NAME=" + hundred + "yz"}, "SERVER NAME"), hundred);
    EXPECT_EQ(scanServerSetting({"DATABASE NAME=" + hundred + "yz"}, "SERVER NAME"), hundred);
    EXPECT_EQ(scanServerSetting({"SERVER NAME=  srv:/a.fdb  "}, "SERVER NAME"), "  srv:/a.fdb  ");
    EXPECT_EQ(scanServerSetting({"SERVER NAME="}, "SERVER NAME"), "");
    // Characters, not bytes: a hundred accented letters stay whole.
    std::string accented;
    // Each letter takes two bytes in UTF-8, so 101 of them are 202 bytes and the first hundred are
    // 200. A cut at a hundred bytes would keep just 50 letters.
    for (int index = 0; index < 101; ++index)
        accented += "ã";
    EXPECT_EQ(scanServerSetting({"SERVER NAME=" + accented}, "SERVER NAME"), accented.substr(0, 200));
}
