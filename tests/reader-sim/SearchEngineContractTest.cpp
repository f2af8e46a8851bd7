// The simulated reader's 1:N search engine through the program's binding.

#include "ReaderErrors.h"
#include "ReaderSession.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ridgemark;
using namespace ridgemark::testing;
using namespace ridgemark::readersim;

namespace {

// A session whose script captures each of the named fingers once, in order.
std::vector<std::string> capturedTexts(ReaderSession& session, int fingers)
{
    std::vector<std::string> texts;
    for (int i = 0; i < fingers; ++i) {
        auto text = session.captureText();
        EXPECT_TRUE(text);
        texts.push_back(text.value_or(""));
    }
    return texts;
}

std::string fingerScript(const std::string& prefix, int fingers)
{
    std::string script;
    for (int i = 1; i <= fingers; ++i)
        script += prefix + std::to_string(i) + " ";
    return script;
}

std::u16string utf16(const std::filesystem::path& path) { return path.u16string(); }

TEST(SearchEngine, FindsTheSampleOfTheSameFingerAndNothingForAStranger)
{
    ReaderSession session({.script = fingerScript("p", 4) + "p3 stranger"});
    const auto stored = capturedTexts(session, 4);
    for (std::uint32_t user = 0; user < 4; ++user)
        ASSERT_EQ(session.addText(stored[user], 100 + user), 0u);
    EXPECT_EQ(session.count(), 4u);
    const auto again = session.captureText(), stranger = session.captureText();
    SearchMatchInfo match{};
    ASSERT_EQ(session.identifyText(*again, match), 0u);
    EXPECT_EQ(match.ID, 102u);
    EXPECT_EQ(match.FingerID, 0u);  // a capture's finger is not known
    EXPECT_EQ(match.SampleNumber, 0u);
    EXPECT_EQ(session.identifyText(*stranger, match), kNoMatch);
}

TEST(SearchEngine, RefusesAUserIdThatHoldsThatFingerAlreadyAndOutOfRangeLevels)
{
    ReaderSession session({.script = "a b"});
    const auto texts = capturedTexts(session, 2);
    ASSERT_EQ(session.addText(texts[0], 5), 0u);
    SearchSampleInfo info{};
    EXPECT_EQ(session.addText(texts[1], 5, &info), kUserAlreadyStored);
    EXPECT_EQ(session.count(), 1u);
    TextTemplateRecord record{};
    const InputTemplate input = textInput(record, texts[0]);
    SearchMatchInfo match{};
    SearchCallbackInfo callback{};
    for (std::uint32_t level : {0u, 10u})
        EXPECT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, level, &match, &callback), kInvalidArgument);
    EXPECT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, 9, &match, &callback), 0u);
}

TEST(SearchEngine, RemovesExactlyOneSampleOfAnEnrolledFinger)
{
    ReaderSession session({.script = "gina gina"});
    NBioAPI_FIR_HANDLE enrolled = session.enrol(1);
    ASSERT_NE(enrolled, 0u);
    const InputTemplate input = handleInput(enrolled);
    SearchSampleInfo info{};
    ASSERT_EQ(session.search().NBioAPI_AddFIRToIndexSearchDB(&input, 9, &info), 0u);
    ASSERT_EQ(session.count(), 2u);
    const SearchMatchInfo second{9, 2, 1};
    EXPECT_EQ(session.search().NBioAPI_RemoveDataFromIndexSearchDB(&second), 0u);
    EXPECT_EQ(session.count(), 1u);
    EXPECT_EQ(session.search().NBioAPI_RemoveDataFromIndexSearchDB(&second), kSampleNotFound);
    const auto capture = session.captureText();
    SearchMatchInfo match{};
    ASSERT_EQ(session.identifyText(*capture, match), 0u);
    EXPECT_EQ(match.ID, 9u);
    EXPECT_EQ(match.FingerID, 2u);
    EXPECT_EQ(match.SampleNumber, 0u);  // the one left, under its own number
    EXPECT_EQ(session.search().NBioAPI_ClearIndexSearchDB(), 0u);
    EXPECT_EQ(session.count(), 0u);
}

struct Progress {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> totals;
    std::uint32_t stopAfter = 0;  // calls; 0 = never stop
};

std::uint32_t NBIOAPI_CALL recordProgress(SearchProgressInfo* info, void* parameter)
{
    auto* progress = static_cast<Progress*>(parameter);
    progress->positions.push_back(info->ProgressPos);
    progress->totals.push_back(info->TotalCount);
    return progress->stopAfter != 0 && progress->positions.size() >= progress->stopAfter ? 2 : 0;
}

TEST(SearchEngine, ReportsScanPositionsUpToTheLastAndStopsWhenTheCallbackSaysSo)
{
    ReaderSession session({.script = fingerScript("q", 3)});
    const auto texts = capturedTexts(session, 3);
    // 1,001 samples: the three fingers and many copies of the first under other IDs.
    for (std::uint32_t user = 0; user < 1001; ++user)
        ASSERT_EQ(session.addText(texts[user < 3 ? user : 0], user), 0u);
    TextTemplateRecord record{};
    const InputTemplate input = textInput(record, texts[2]);
    Progress progress;
    SearchCallbackInfo callback{0, recordProgress, &progress};
    SearchMatchInfo match{};
    ASSERT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, 5, &match, &callback), 0u);
    EXPECT_EQ(match.ID, 2u);
    ASSERT_GE(progress.positions.size(), 2u);
    EXPECT_EQ(progress.positions.front(), 0u);
    EXPECT_EQ(progress.positions.back(), 1000u);
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    EXPECT_LE(progress.positions.size(), 300u);  // a report every few samples, not every one
    EXPECT_EQ(progress.totals.front(), 1001u);

    Progress stopping;
    stopping.stopAfter = 1;
    SearchCallbackInfo stopper{0, recordProgress, &stopping};
    EXPECT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, 5, &match, &stopper), kIdentifyStopped);
    EXPECT_EQ(stopping.positions, std::vector<std::uint32_t>{0});
}

TEST(SearchEngine, SavesAndLoadsItsSamplesUnderAUtf16Path)
{
    TestFolder folder;
    const auto file = folder / "base ção.ISDB";
    std::vector<std::string> texts;
    {
        ReaderSession session({.script = fingerScript("r", 3)});
        texts = capturedTexts(session, 3);
        for (std::uint32_t user = 0; user < 3; ++user)
            ASSERT_EQ(session.addText(texts[user], 70 + user), 0u);
        ASSERT_EQ(session.search().NBioAPI_SaveIndexSearchDBToFile(utf16(file).c_str()), 0u);
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);  // no temporary left
    ReaderSession session;
    ASSERT_EQ(session.search().NBioAPI_LoadIndexSearchDBFromFile(utf16(file).c_str()), 0u);
    EXPECT_EQ(session.count(), 3u);
    SearchMatchInfo match{};
    ASSERT_EQ(session.identifyText(texts[1], match), 0u);
    EXPECT_EQ(match.ID, 71u);
}

// Damaged files: the load is refused and the engine left empty.
struct FileDamage {
    const char* name;
    void (*damage)(std::string& bytes);
};

class DamagedEngineFile : public ::testing::TestWithParam<FileDamage> {};

TEST_P(DamagedEngineFile, IsRefusedAndLeavesTheEngineEmpty)
{
    TestFolder folder;
    const auto file = folder / "users.ISDB";
    ReaderSession session({.script = "s1 s2"});
    for (const std::string& text : capturedTexts(session, 2))
        ASSERT_EQ(session.addText(text, static_cast<std::uint32_t>(session.count() + 1)), 0u);
    ASSERT_EQ(session.search().NBioAPI_SaveIndexSearchDBToFile(utf16(file).c_str()), 0u);
    std::string bytes = folder.read("users.ISDB");
    GetParam().damage(bytes);
    folder.write("users.ISDB", bytes);
    EXPECT_NE(session.search().NBioAPI_LoadIndexSearchDBFromFile(utf16(file).c_str()), 0u);
    EXPECT_EQ(session.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedEngineFile,
    ::testing::Values(FileDamage{"OneByteChanged", [](std::string& b) { b[b.size() / 2] ^= 0x10; }},
                      FileDamage{"Truncated", [](std::string& b) { b.resize(b.size() - 10); }},
                      FileDamage{"Empty", [](std::string& b) { b.clear(); }},
                      FileDamage{"Foreign", [](std::string& b) { b = "ISDB\x01\x00\x00\x00 someone else's database"; }},
                      FileDamage{"NewerVersion", [](std::string& b) { b[8] = 2; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchEngine, LoadingAMissingFileFailsAndEmptiesTheEngine)
{
    TestFolder folder;
    ReaderSession session({.script = "t1"});
    ASSERT_EQ(session.addText(*session.captureText(), 1), 0u);
    EXPECT_EQ(session.search().NBioAPI_LoadIndexSearchDBFromFile(utf16(folder / "none.ISDB").c_str()), kFileReadFailed);
    EXPECT_EQ(session.count(), 0u);
    EXPECT_EQ(session.search().NBioAPI_SaveIndexSearchDBToFile(utf16(folder / "no/such/folder.ISDB").c_str()),
              kFileWriteFailed);
}

TEST(SearchEngine, RefusesEverythingBeforeItStartsAndAfterItEnds)
{
    ReaderSession session;
    ASSERT_EQ(session.search().NBioAPI_TerminateIndexSearchEngine(), 0u);
    std::uint32_t count = 0;
    EXPECT_EQ(session.search().NBioAPI_GetDataCountFromIndexSearchDB(&count), kEngineNotStarted);
    EXPECT_EQ(session.search().NBioAPI_ClearIndexSearchDB(), kEngineNotStarted);
    ASSERT_EQ(session.search().NBioAPI_InitIndexSearchEngine(), 0u);
    EXPECT_EQ(session.count(), 0u);
}

}  // namespace
