// The desk's copy of the templates as a file: what a writer leaves is read back whole, and a
// damaged, foreign or misplaced file is never taken (it is removed), over a real folder.

#include "database/DeskCopy.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ridgemark;
using database::DeskCopy;
using database::DeskCopyCoverage;
using database::DeskCopyOwner;
using database::DeskCopyWriter;
using database::RowStamp;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

const DeskCopyOwner kOwner{"servidor/3050:/dados/SISTEMA.FDB", "BALCAO", "4a0f3c2b1d00"};
constexpr std::int64_t kSince = 1000;
constexpr std::int64_t kNextTransaction = 1200;
constexpr int kRows = 50;

std::string stampOf(int row)
{
    return RowStamp{"key-" + std::to_string(row), 900 + row, row % 7 == 0 ? std::nullopt : std::optional<std::int64_t>(row * 1234567)}
        .packed();
}
std::string templateOf(int row) { return "template " + std::to_string(row) + std::string(200 + row, 'x'); }

// A copy of kRows rows written as a scan writes one.
fs::path writeCopy(const fs::path& folder, const DeskCopyCoverage& coverage = {})
{
    DeskCopyWriter writer(folder, kOwner, kSince, coverage);
    for (int row = 0; row < kRows; ++row)
        EXPECT_TRUE(writer.add(stampOf(row), templateOf(row)));
    writer.commit();
    return DeskCopy::fileOf(folder, kOwner);
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Flips one byte at a share of the file's length.
std::function<void(const fs::path&)> flipAt(double share)
{
    return [share](const fs::path& file) {
        std::string bytes = bytesOf(file);
        bytes[static_cast<std::size_t>(static_cast<double>(bytes.size() - 1) * share)] ^= 0x20;
        writeBytes(file, bytes);
    };
}

struct Damage {
    std::string name;
    std::function<void(const fs::path&)> apply;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class ACopyThatIs : public ::testing::TestWithParam<Damage> {};

}  // namespace

TEST(DeskCopyFile, WhatAWriterLeavesIsReadBackWholeInAnyOrder)
{
    TestFolder folder;
    const fs::path file = writeCopy(folder.path(), {"JO%", "00042"});
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const DeskCopy copy = DeskCopy::open(folder.path(), kOwner, kNextTransaction);
    ASSERT_EQ(copy.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(copy.since(), kSince);
    EXPECT_EQ(copy.coverage(), (DeskCopyCoverage{"JO%", "00042"}));
    // In the order written, then backwards, then a stamp it does not hold.
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(copy.find(stampOf(row)), templateOf(row)) << row;
    for (int row = kRows - 1; row >= 0; --row)
        EXPECT_EQ(copy.find(stampOf(row)), templateOf(row)) << row;
    EXPECT_EQ(copy.find(stampOf(kRows)), std::nullopt);
    // The same key and version with another hash is another row.
    EXPECT_EQ(copy.find(RowStamp{"key-1", 901, 99}.packed()), std::nullopt);
}

TEST(DeskCopyFile, ACopyOfEveryRowSaysSo)
{
    TestFolder folder;
    writeCopy(folder.path());
    EXPECT_EQ(DeskCopy::open(folder.path(), kOwner, kNextTransaction).coverage(), DeskCopyCoverage{});
}

TEST(DeskCopyFile, ATemplateDamagedOnTheDeskIsNotTakenAndTheOthersAre)
{
    TestFolder folder;
    const fs::path file = writeCopy(folder.path());
    std::string bytes = bytesOf(file);
    const auto at = bytes.find(templateOf(20));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 30] ^= 0x01;
    writeBytes(file, bytes);
    const DeskCopy copy = DeskCopy::open(folder.path(), kOwner, kNextTransaction);
    ASSERT_EQ(copy.size(), static_cast<std::size_t>(kRows));
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(copy.find(stampOf(row)), row == 20 ? std::nullopt : std::optional<std::string_view>(templateOf(row)))
            << row;
}

TEST(DeskCopyFile, AWriterKilledBeforeItsRenameLeavesNothingTheNextOpenKeeps)
{
    TestFolder folder;
    const fs::path file = writeCopy(folder.path());
    // What a writer without unnamed files leaves when killed before its rename.
    const fs::path leftover = file.string() + ".tmp-123456";
    fs::copy_file(file, leftover);
    EXPECT_FALSE(DeskCopy::open(folder.path(), kOwner, kNextTransaction).empty());
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(file));
}

TEST_P(ACopyThatIs, IsNotTakenAndIsRemoved)
{
    TestFolder folder;
    const fs::path file = writeCopy(folder.path());
    GetParam().apply(file);
    EXPECT_TRUE(DeskCopy::open(folder.path(), kOwner, kNextTransaction).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "left in place";
}

INSTANTIATE_TEST_SUITE_P(
    Damages, ACopyThatIs,
    ::testing::Values(
        Damage{"Emptied", [](const fs::path& file) { fs::resize_file(file, 0); }},
        Damage{"CutShortByOneByte", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 1); }},
        Damage{"CutInHalf", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
        Damage{"LongerByOneByte", [](const fs::path& file) { std::ofstream(file, std::ios::app) << 'x'; }},
        Damage{"OfAnotherFormat", flipAt(0.0)},
        Damage{"WithItsHeadersPlaceChanged", [](const fs::path& file) {
                   std::string bytes = bytesOf(file);
                   bytes[9] ^= 0x01;
                   writeBytes(file, bytes);
               }},
        Damage{"WithItsIndexChanged", flipAt(0.93)},
        Damage{"WithItsHeaderChanged", flipAt(0.999)},
        Damage{"ReadableByOthers", [](const fs::path& file) { ::chmod(file.c_str(), 0644); }},
        Damage{"ALink",
               [](const fs::path& file) {
                   const fs::path elsewhere = file.parent_path() / "elsewhere";
                   fs::rename(file, elsewhere);
                   fs::create_symlink(elsewhere, file);
               }},
        Damage{"OfAnotherDatabaseAtTheSameLocation",
               [](const fs::path& file) {
                   fs::remove(file);
                   DeskCopyOwner other = kOwner;
                   other.databaseIdentity = "4a0f3c2b1d01";
                   DeskCopyWriter writer(file.parent_path(), other, kSince, {});
                   writer.add(stampOf(1), templateOf(1));
                   writer.commit();
               }},
        Damage{"OfADatabaseThatWentBackInTime",
               [](const fs::path& file) {
                   fs::remove(file);
                   DeskCopyWriter writer(file.parent_path(), kOwner, kNextTransaction + 1, {});
                   writer.add(stampOf(1), templateOf(1));
                   writer.commit();
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST(DeskCopyFile, AnotherAccountsCopyIsNotTaken)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    TestFolder folder;
    const fs::path file = writeCopy(folder.path());
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    EXPECT_TRUE(DeskCopy::open(folder.path(), kOwner, kNextTransaction).empty());
}

TEST(DeskCopyFile, AnotherUserOrLocationHasAFileOfItsOwn)
{
    TestFolder folder;
    DeskCopyOwner otherUser = kOwner;
    otherUser.databaseUser = "SYSDBA";
    DeskCopyOwner otherLocation = kOwner;
    otherLocation.location = "servidor/3050:/dados/OUTRO.FDB";
    EXPECT_NE(DeskCopy::fileOf(folder.path(), kOwner), DeskCopy::fileOf(folder.path(), otherUser));
    EXPECT_NE(DeskCopy::fileOf(folder.path(), kOwner), DeskCopy::fileOf(folder.path(), otherLocation));
    // The name tells nothing of either.
    const std::string name = DeskCopy::fileOf(folder.path(), kOwner).filename().string();
    EXPECT_EQ(name.find("BALCAO"), std::string::npos);
    EXPECT_EQ(name.find("SISTEMA"), std::string::npos);
}
