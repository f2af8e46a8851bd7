// The simulated reader's 1:N search engine through the program's binding.

#include "ReaderErrors.h"
#include "ReaderSession.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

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
        // A failed capture still adds an entry, so callers can index up to `fingers` - 1 after the
        // failure is recorded.
        texts.push_back(text.value_or(""));
    }
    return texts;
}

// Names are numbered from 1 and each is followed by a space: "p" and 4 give "p1 p2 p3 p4 ".
// Callers can therefore append further names directly.
std::string fingerScript(const std::string& prefix, int fingers)
{
    std::string script;
    for (int i = 1; i <= fingers; ++i)
        script += prefix + std::to_string(i) + " ";
    return script;
}

// Callers pass c_str() of the returned temporary, which lives until the end of the full expression
// and so outlasts the library call.
std::u16string utf16(const std::filesystem::path& path) { return path.u16string(); }

TEST(SearchEngine, FindsTheSampleOfTheSameFingerAndNothingForAStranger)
{
    // The first four captures are stored; the fifth is a new take of p3 and the sixth a finger
    // that was never added.
    ReaderSession session({.script = fingerScript("p", 4) + "p3 stranger"});
    const auto stored = capturedTexts(session, 4);
    for (std::uint32_t user = 0; user < 4; ++user)
        ASSERT_EQ(session.addText(stored[user], 100 + user), 0u);
    EXPECT_EQ(session.count(), 4u);
    const auto again = session.captureText(), stranger = session.captureText();
    SearchMatchInfo match{};
    ASSERT_EQ(session.identifyText(*again, match), 0u);
    // p3 is texts index 2, so it was stored as 100 + 2.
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
    // The second text comes from another finger, but both captures carry the same unknown finger
    // number 0. The clash is therefore decided by user ID and finger number, not by how alike the
    // templates are.
    EXPECT_EQ(session.addText(texts[1], 5, &info), kUserAlreadyStored);
    EXPECT_EQ(session.count(), 1u);
    TextTemplateRecord record = biometric::ownTextRecord(texts[0]);
    const InputTemplate input = biometric::textInput(record);
    SearchMatchInfo match{};
    SearchCallbackInfo callback{};
    // 0 and 10 lie just outside the accepted levels; 9, the highest, is tried afterwards with the
    // same input to show that the level alone caused the refusal.
    for (std::uint32_t level : {0u, 10u})
        EXPECT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, level, &match, &callback), kInvalidArgument);
    EXPECT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, 9, &match, &callback), 0u);
}

TEST(SearchEngine, RemovesExactlyOneSampleOfAnEnrolledFinger)
{
    // The first gina is for the enrolment, the second for the capture that looks for what is left.
    ReaderSession session({.script = "gina gina"});
    NBioAPI_FIR_HANDLE enrolled = session.enrol(1);
    ASSERT_NE(enrolled, 0u);
    const InputTemplate input = biometric::handleInput(enrolled);
    SearchSampleInfo info{};
    ASSERT_EQ(session.search().NBioAPI_AddFIRToIndexSearchDB(&input, 9, &info), 0u);
    // One enrolled finger adds two samples, numbered 0 and 1, under a single user and finger.
    ASSERT_EQ(session.count(), 2u);
    // User 9, finger 2, sample 1. Slot 1 of the enrolment window appears in the engine as finger
    // 2.
    const SearchMatchInfo second{9, 2, 1};
    EXPECT_EQ(session.search().NBioAPI_RemoveDataFromIndexSearchDB(&second), 0u);
    EXPECT_EQ(session.count(), 1u);
    // Removing the same key again must not fall back to the remaining sample 0.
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

// Filled by recordProgress, which gets it as the callback's untyped parameter. It must outlive the
// scan.
struct Progress {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> totals;
    std::uint32_t stopAfter = 0;  // calls; 0 = never stop
    // Set by the test before the scan; a default id matches no running thread, so onCallersThread
    // would turn false at the first report.
    std::thread::id thread;
    bool onCallersThread = true;
};

std::uint32_t NBIOAPI_CALL recordProgress(SearchProgressInfo* info, void* parameter)
{
    auto* progress = static_cast<Progress*>(parameter);
    // Once one report comes from another thread, the flag stays false.
    progress->onCallersThread = progress->onCallersThread && std::this_thread::get_id() == progress->thread;
    progress->positions.push_back(info->ProgressPos);
    progress->totals.push_back(info->TotalCount);
    // Returning 2 asks the scan to stop and 0 lets it go on. With stopAfter 2, the first report
    // returns 0 and the second returns 2.
    return progress->stopAfter != 0 && progress->positions.size() >= progress->stopAfter ? 2 : 0;
}

// Short scans run on the caller's thread alone, long ones with a helper thread; the
// callback hears from the caller's thread either way.
class ScanProgress : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ScanProgress, IsReportedInOrderUpToTheLastPositionAndStopsWhenTheCallbackSaysSo)
{
    const std::uint32_t total = GetParam();
    ReaderSession session({.script = fingerScript("q", 3)});
    const auto texts = capturedTexts(session, 3);
    // The three fingers, the second one last, and copies of the first under other IDs.
    for (std::uint32_t user = 0; user < total; ++user)
        ASSERT_EQ(session.addText(texts[user == total - 1 ? 1 : user == 1 ? 2 : 0], user), 0u);
    // The probe is the second finger, stored only under the last ID, so the scan has to reach the
    // end to find it. For 100 samples that is ID 99, with the third finger at ID 1 and the first
    // finger everywhere else.
    TextTemplateRecord record = biometric::ownTextRecord(texts[1]);
    const InputTemplate input = biometric::textInput(record);
    Progress progress;
    progress.thread = std::this_thread::get_id();
    SearchCallbackInfo callback{0, recordProgress, &progress};
    SearchMatchInfo match{};
    ASSERT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, 5, &match, &callback), 0u);
    EXPECT_EQ(match.ID, total - 1);
    EXPECT_TRUE(progress.onCallersThread);
    // A report after every `stride` samples, with the position of the last one compared.
    const std::uint32_t stride = (total + 255) / 256;
    // The divisions round up. For 1001 samples the stride is 1256 / 256 = 4, giving 1004 / 4 = 251
    // reports at 3, 7 and so on; the last would be 1003 but is capped at 1001 - 1 = 1000.
    ASSERT_EQ(progress.positions.size(), (total + stride - 1) / stride);
    for (std::size_t i = 0; i < progress.positions.size(); ++i)
        EXPECT_EQ(progress.positions[i], std::min<std::uint32_t>(total, std::uint32_t(i + 1) * stride) - 1);
    EXPECT_EQ(progress.totals, std::vector<std::uint32_t>(progress.positions.size(), total));

    Progress stopping;
    stopping.stopAfter = 2;
    SearchCallbackInfo stopper{0, recordProgress, &stopping};
    EXPECT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, 5, &match, &stopper), kIdentifyStopped);
    // Exactly two reports shows that the callback is not called again after asking to stop.
    EXPECT_EQ(stopping.positions.size(), 2u);
}

// The strides are 1, 4 and 20. Only 1001 is not a multiple of its stride, so it covers a short
// last step.
INSTANTIATE_TEST_SUITE_P(Sizes, ScanProgress, ::testing::Values(100u, 1001u, 5000u));

// A progress callback that calls the library from inside the scan (once, at its first
// report) and keeps what each call returned.
struct CallsDuringTheScan {
    std::function<void(CallsDuringTheScan&)> calls;
    // Keyed by a label for each call, so the test can compare all outcomes at once and a mismatch
    // names the call.
    std::map<std::string, NBioAPI_RETURN> results;
    std::uint32_t countDuring = 0;
    bool made = false;
};

std::uint32_t NBIOAPI_CALL callTheLibrary(SearchProgressInfo*, void* parameter)
{
    auto* during = static_cast<CallsDuringTheScan*>(parameter);
    if (!during->made) {
        // Set before the calls are made, so a report arriving while they run could not start them
        // a second time.
        during->made = true;
        during->calls(*during);
    }
    return 0;
}

TEST(SearchEngine, RefusesEveryChangeFromInsideAScanAndAllowsReading)
{
    TestFolder folder;
    const auto file = folder / "saved.ISDB";
    constexpr std::uint32_t kUsers = 40;
    // The final u7 is capture 41, taken after the forty stored fingers, and becomes the probe.
    ReaderSession session({.script = fingerScript("u", kUsers) + "u7"});
    const auto texts = capturedTexts(session, kUsers);
    for (std::uint32_t user = 0; user < kUsers; ++user)
        ASSERT_EQ(session.addText(texts[user], 101 + user), 0u);
    // Saved before the scan for two uses: it gives the load attempted inside the callback a valid
    // file, and it is the reference for the file saved during the scan.
    ASSERT_EQ(session.search().NBioAPI_SaveIndexSearchDBToFile(utf16(file).c_str()), 0u);
    // The probe is another take of finger u7, named by its handle, which the callback releases.
    ASSERT_EQ(session.bsp().NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO), 0u);
    NBioAPI_FIR_HANDLE probe = 0;
    ASSERT_EQ(session.bsp().NBioAPI_Capture(&probe, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, nullptr, nullptr), 0u);
    ASSERT_EQ(session.bsp().NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO), 0u);

    CallsDuringTheScan during;
    // Captures by reference, so the session, folder, texts and probe must stay alive until the
    // identify call below has returned.
    during.calls = [&](CallsDuringTheScan& d) {
        auto& search = session.search();
        auto& bsp = session.bsp();
        // A scan inside the scan reads only; the outer scan still refuses changes after it.
        SearchMatchInfo inner{};
        d.results["identify"] = session.identifyText(texts[3], inner);
        d.results["clear"] = search.NBioAPI_ClearIndexSearchDB();
        d.results["add"] = session.addText(texts[0], 999);
        // This key names a stored sample, user 101 with u1, so a refusal cannot be mistaken for a
        // sample that was not found.
        const SearchMatchInfo key{101, 0, 0};
        d.results["remove"] = search.NBioAPI_RemoveDataFromIndexSearchDB(&key);
        d.results["load"] = search.NBioAPI_LoadIndexSearchDBFromFile(utf16(file).c_str());
        d.results["start engine"] = search.NBioAPI_InitIndexSearchEngine();
        d.results["end engine"] = search.NBioAPI_TerminateIndexSearchEngine();
        d.results["end library"] = bsp.NBioAPI_Terminate();
        d.results["count"] = search.NBioAPI_GetDataCountFromIndexSearchDB(&d.countDuring);
        d.results["save"] = search.NBioAPI_SaveIndexSearchDBToFile(utf16(folder / "during.ISDB").c_str());
        std::uint32_t matched = 0;
        d.results["compare"] = session.verifyTexts(texts[1], texts[1], matched);
        // Released while the outer scan that was given this handle is still running; that scan
        // must finish without it.
        d.results["release the probe"] = bsp.NBioAPI_FreeFIRHandle(probe);
    };
    SearchCallbackInfo callback{0, callTheLibrary, &during};
    const InputTemplate input = biometric::handleInput(probe);
    SearchMatchInfo match{};
    ASSERT_EQ(session.search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, 5, &match, &callback), 0u);
    // u7 is texts index 6, stored as 101 + 6.
    EXPECT_EQ(match.ID, 107u);  // u7, found although its handle went during the scan

    const std::map<std::string, NBioAPI_RETURN> expected = {
        {"identify", 0u},           {"clear", kEngineBusy},       {"add", kEngineBusy},
        {"remove", kEngineBusy},    {"load", kEngineBusy},        {"start engine", kEngineBusy},
        {"end engine", kEngineBusy}, {"end library", kEngineBusy}, {"count", 0u},
        {"save", 0u},               {"compare", 0u},              {"release the probe", 0u},
    };
    // Comparing whole maps also fails if a call was left out, for instance because the callback
    // never ran.
    EXPECT_EQ(during.results, expected);
    EXPECT_EQ(during.countDuring, kUsers);
    EXPECT_EQ(session.count(), kUsers);
    // Equal bytes show more than the count does: none of the refused changes altered a sample.
    EXPECT_EQ(folder.read("during.ISDB"), folder.read("saved.ISDB"));

    // Once the scan is over, changes are taken again.
    EXPECT_EQ(session.search().NBioAPI_ClearIndexSearchDB(), 0u);
    EXPECT_EQ(session.count(), 0u);
}

TEST(SearchEngine, SavesAndLoadsItsSamplesUnderAUtf16Path)
{
    TestFolder folder;
    // The name has a space and letters outside ASCII, so a path narrowed on the way to the library
    // would miss the file.
    const auto file = folder / "base ção.ISDB";
    std::vector<std::string> texts;
    {
        // This session ends with the block, so the samples found below can only have come from the
        // file.
        ReaderSession session({.script = fingerScript("r", 3)});
        texts = capturedTexts(session, 3);
        for (std::uint32_t user = 0; user < 3; ++user)
            ASSERT_EQ(session.addText(texts[user], 70 + user), 0u);
        ASSERT_EQ(session.search().NBioAPI_SaveIndexSearchDBToFile(utf16(file).c_str()), 0u);
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    // A default-constructed directory iterator is the end, so the distance is the number of
    // entries in the folder.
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
    // A plain function pointer is enough because the damage lambdas capture nothing. It changes
    // the bytes in place.
    void (*damage)(std::string& bytes);
};

// GoogleTest finds this through the parameter's namespace and prints the case name instead of the
// object's raw bytes.
void PrintTo(const FileDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedEngineFile : public ::testing::TestWithParam<FileDamage> {};

TEST_P(DamagedEngineFile, IsRefusedAndLeavesTheEngineEmpty)
{
    TestFolder folder;
    const auto file = folder / "users.ISDB";
    ReaderSession session({.script = "s1 s2"});
    // The ID is the count before the add plus one, so the two samples become users 1 and 2.
    for (const std::string& text : capturedTexts(session, 2))
        ASSERT_EQ(session.addText(text, static_cast<std::uint32_t>(session.count() + 1)), 0u);
    ASSERT_EQ(session.search().NBioAPI_SaveIndexSearchDBToFile(utf16(file).c_str()), 0u);
    std::string bytes = folder.read("users.ISDB");
    GetParam().damage(bytes);
    folder.write("users.ISDB", bytes);
    // The engine still holds both samples here, so the zero count afterwards shows that a refused
    // load discards what was there instead of keeping it.
    EXPECT_NE(session.search().NBioAPI_LoadIndexSearchDBFromFile(utf16(file).c_str()), 0u);
    EXPECT_EQ(session.count(), 0u);
}

// Each case starts from a freshly saved, valid file. OneByteChanged flips a single bit in the
// middle and keeps the length, so a size check alone would not catch it. The last lambda turns the
// case name into the test's suffix, which must be unique and free of spaces.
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
    // One sample is stored first, otherwise the zero count after the failed load would prove
    // nothing.
    ASSERT_EQ(session.addText(*session.captureText(), 1), 0u);
    EXPECT_EQ(session.search().NBioAPI_LoadIndexSearchDBFromFile(utf16(folder / "none.ISDB").c_str()), kFileReadFailed);
    EXPECT_EQ(session.count(), 0u);
    // The parent folders do not exist, and saving is expected to fail, not create them.
    EXPECT_EQ(session.search().NBioAPI_SaveIndexSearchDBToFile(utf16(folder / "no/such/folder.ISDB").c_str()),
              kFileWriteFailed);
}

TEST(SearchEngine, RefusesEverythingBeforeItStartsAndAfterItEnds)
{
    ReaderSession session;
    // The constructor has already started the engine, so the test ends it to reach the stopped
    // state.
    ASSERT_EQ(session.search().NBioAPI_TerminateIndexSearchEngine(), 0u);
    std::uint32_t count = 0;
    EXPECT_EQ(session.search().NBioAPI_GetDataCountFromIndexSearchDB(&count), kEngineNotStarted);
    EXPECT_EQ(session.search().NBioAPI_ClearIndexSearchDB(), kEngineNotStarted);
    // Starting again must give an empty, working engine; it also leaves the session as its
    // destructor expects to find it.
    ASSERT_EQ(session.search().NBioAPI_InitIndexSearchEngine(), 0u);
    EXPECT_EQ(session.count(), 0u);
}

}  // namespace
