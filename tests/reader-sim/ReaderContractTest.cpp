// The simulated reader through the program's binding, function by function, as the
// program uses it.

#include "ReaderErrors.h"
#include "ReaderSession.h"
#include "TestFolder.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace ridgemark;
using namespace ridgemark::testing;
using namespace ridgemark::readersim;

namespace {

constexpr std::uint16_t kAuto = NBioAPI_DEVICE_AUTO;

// The names are looked up at run time, so a missing export would not show when the program is
// built. EXPECT goes on after a miss, and one run lists every missing name.
TEST(ReaderLibraries, ExportEveryNameTheBindingLooksUp)
{
    const auto bsp = platform::DynamicLibrary::loadByBareName("NBioBSP.dll", binaryFolder());
    const auto imgConv = platform::DynamicLibrary::loadByBareName("NImgConv.dll", binaryFolder());
    for (const char* name :
         {"NBioAPI_Init", "NBioAPI_Terminate", "NBioAPI_GetVersion", "NBioAPI_OpenDevice", "NBioAPI_CloseDevice",
          "NBioAPI_FreeFIRHandle", "NBioAPI_Enroll", "NBioAPI_Capture", "NBioAPI_GetTextFIRFromHandle",
          "NBioAPI_FreeTextFIR", "NBioAPI_VerifyMatch", "NBioAPI_NBioBSPToImage", "NBioAPI_FreeExportAuditData",
          "NBioAPI_InitIndexSearchEngine", "NBioAPI_TerminateIndexSearchEngine", "NBioAPI_ClearIndexSearchDB",
          "NBioAPI_AddFIRToIndexSearchDB", "NBioAPI_IdentifyDataFromIndexSearchDB",
          "NBioAPI_RemoveDataFromIndexSearchDB", "NBioAPI_SaveIndexSearchDBToFile",
          "NBioAPI_LoadIndexSearchDBFromFile", "NBioAPI_GetDataCountFromIndexSearchDB"})
        EXPECT_NE(bsp.procedure(name), nullptr) << name;
    EXPECT_NE(imgConv.procedure("NBioAPI_ImgConvRawToBmpBuf"), nullptr);
    EXPECT_EQ(bsp.procedure("NBioAPI_ImgConvRawToBmpBuf"), nullptr);  // each name in its own library
}

TEST(ReaderLibraries, ReportTheirVersionAndRefuseAForeignInstanceHandle)
{
    ReaderSession session;
    // This call fills in the version that the next two lines read from the session's module
    // record.
    ASSERT_EQ(session.bsp().NBioAPI_GetVersion(), 0u);
    EXPECT_EQ(session.library.modules.BSPVersion.Major, 1u);
    EXPECT_EQ(session.library.modules.BSPVersion.Minor, 100u);
    const NBioAPI_HANDLE own = session.library.modules.BSPHandle;
    // Any handle other than the one the library gave out will do. The right one goes back
    // afterwards, as calls made with the changed one are refused.
    session.library.modules.BSPHandle = own + 1000;
    EXPECT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), kInvalidInstance);
    session.library.modules.BSPHandle = own;
}

// One reader session per row: what the script says and what opening, capturing and
// closing return.
struct SessionCase {
    // Becomes the last part of the test's name, so it must be unique and hold nothing but letters,
    // digits and underscores.
    const char* name;
    const char* script;
    // When this is not 0 the test ends after opening, and the two results below are not looked at.
    NBioAPI_RETURN open;
    NBioAPI_RETURN capture;
    NBioAPI_RETURN close;
};

// Without this, GoogleTest would print the row as raw bytes, pointers included, when a test fails.
void PrintTo(const SessionCase& row, std::ostream* out) { *out << row.name; }

class ScriptSteps : public ::testing::TestWithParam<SessionCase> {};

TEST_P(ScriptSteps, DecideWhatEachCallOfTheSessionReturns)
{
    const SessionCase& row = GetParam();
    ReaderSession session({.script = row.script});
    ASSERT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), row.open);
    if (row.open != 0)
        return;  // the program neither captures nor closes after a failed opening
    NBioAPI_FIR_HANDLE fir = 0, audit = 0;
    EXPECT_EQ(session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, &audit, nullptr), row.capture);
    // Both handles start at 0 and must be set exactly when the capture succeeds; a timeout or a
    // cancel has to leave them at 0.
    EXPECT_EQ(fir != 0, row.capture == 0);
    EXPECT_EQ(audit != 0, row.capture == 0);
    EXPECT_EQ(session.bsp().NBioAPI_CloseDevice(kAuto), row.close);
}

// An opening failure and a closing failure are attached to different moments of one session:
// open-fail is a step of its own, while close-fail is joined with a plus sign to the capture after
// which closing fails.
INSTANTIATE_TEST_SUITE_P(Steps, ScriptSteps,
                         ::testing::Values(SessionCase{"NoScript", "", 0, kCaptureTimeout, 0},
                                           SessionCase{"Finger", "alice", 0, 0, 0},
                                           SessionCase{"Timeout", "timeout", 0, kCaptureTimeout, 0},
                                           SessionCase{"Cancel", "cancel", 0, kUserCancel, 0},
                                           SessionCase{"OpenFailure", "open-fail", kDeviceOpenFailed, 0, 0},
                                           SessionCase{"CloseFailure", "alice+close-fail", 0, 0, kDeviceCloseFailed},
                                           SessionCase{"CancelThenCloseFailure", "cancel+close-fail", 0, kUserCancel,
                                                       kDeviceCloseFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderScript, IsTakenStepByStepAcrossSessionsAndThenTimesOut)
{
    TestFolder folder;
    // The file holds four steps: a failed opening, alice, bob with a failed closing, and a cancel.
    // A hash sign starts a comment, and both line ends and semicolons separate steps.
    folder.write("steps.txt", "# the demo's reader\nopen-fail\nalice   # first capture\nbob+close-fail; cancel\n");
    ReaderSession session({.script = "@" + (folder / "steps.txt").string()});
    EXPECT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), kDeviceOpenFailed);
    // captureText opens the reader itself, so it can follow the failed opening directly; it takes
    // the second step.
    const auto alice = session.captureText();
    ASSERT_TRUE(alice);
    EXPECT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), 0u);
    NBioAPI_FIR_HANDLE fir = 0;
    EXPECT_EQ(session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, nullptr, nullptr), 0u);
    // The failure belongs to bob's step, so it appears at the closing after the capture that took
    // that step, while the capture itself succeeds.
    EXPECT_EQ(session.bsp().NBioAPI_CloseDevice(kAuto), kDeviceCloseFailed);
    EXPECT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), 0u);  // a failed closing lets the reader go all the same
    EXPECT_EQ(session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, nullptr, nullptr), kUserCancel);
    EXPECT_EQ(session.bsp().NBioAPI_CloseDevice(kAuto), 0u);
    EXPECT_FALSE(session.captureText());  // the script is used up
}

// The script has a single step. Had the refused capture used it up, the captureText at the end
// would find nothing to take and time out.
TEST(ReaderScript, CaptureWithoutAnOpenReaderIsRefusedAndTakesNoStep)
{
    ReaderSession session({.script = "alice"});
    NBioAPI_FIR_HANDLE fir = 0;
    EXPECT_EQ(session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, nullptr, nullptr), kDeviceNotOpen);
    EXPECT_EQ(session.bsp().NBioAPI_CloseDevice(kAuto), kDeviceNotOpen);
    EXPECT_TRUE(session.captureText());
}

TEST(ReaderScript, SameScriptAndSeedGiveTheSameTemplatesAndAnotherSeedOthers)
{
    // Each call makes a session of its own, so the script and the takes start from the beginning
    // every time.
    const auto takes = [](const std::string& seed) {
        ReaderSession session({.script = "alice alice", .seed = seed});
        return std::vector<std::optional<std::string>>{session.captureText(), session.captureText()};
    };
    const auto first = takes("7"), again = takes("7"), other = takes("8");
    // Checked before the comparison, because two sessions in which every capture failed would also
    // compare equal.
    ASSERT_TRUE(first[0] && first[1]);
    EXPECT_EQ(first, again);
    EXPECT_NE(first[0], first[1]);  // every take a fresh impression
    EXPECT_NE(first[0], other[0]);
}

TEST(Matching, SameFingerMatchesInEveryFormAndDifferentFingersDoNot)
{
    ReaderSession session({.script = "alice bob alice"});
    // One opening serves all three captures, each of which takes the next step of the script.
    ASSERT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), 0u);
    NBioAPI_FIR_HANDLE alice = 0, bob = 0, aliceAgain = 0;
    ASSERT_EQ(session.bsp().NBioAPI_Capture(&alice, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, nullptr, nullptr), 0u);
    ASSERT_EQ(session.bsp().NBioAPI_Capture(&bob, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, nullptr, nullptr), 0u);
    ASSERT_EQ(session.bsp().NBioAPI_Capture(&aliceAgain, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, nullptr, nullptr), 0u);
    const std::string aliceText = session.textOf(alice), bobText = session.textOf(bob);
    TextTemplateRecord aliceRecord = biometric::ownTextRecord(aliceText), bobRecord = biometric::ownTextRecord(bobText);
    // The same template in its two forms, by handle and as text. Every form of alice is matched
    // against her second take in both directions and against both forms of bob.
    const InputTemplate inputs[] = {biometric::handleInput(alice), biometric::textInput(aliceRecord)};
    const InputTemplate others[] = {biometric::handleInput(bob), biometric::textInput(bobRecord)};
    const InputTemplate again = biometric::handleInput(aliceAgain);
    NBioAPI_FIR_PAYLOAD payload{};
    for (const InputTemplate& input : inputs) {
        // Starts at 0 so that the nonzero result below must have been written by the call.
        std::uint32_t matched = 0;
        EXPECT_EQ(session.bsp().NBioAPI_VerifyMatch(&input, &again, &matched, &payload), 0u);
        EXPECT_NE(matched, 0u);
        matched = 7;
        EXPECT_EQ(session.bsp().NBioAPI_VerifyMatch(&again, &input, &matched, &payload), 0u);
        EXPECT_NE(matched, 0u);
        for (const InputTemplate& other : others) {
            // A mismatch is no error: the call returns 0 and reports the answer in matched. That
            // still holds a nonzero value when this loop starts, so the first 0 has to come from
            // the call.
            EXPECT_EQ(session.bsp().NBioAPI_VerifyMatch(&input, &other, &matched, &payload), 0u);
            EXPECT_EQ(matched, 0u);
        }
    }
    std::uint32_t matched = 0;
    EXPECT_EQ(session.verifyTexts(aliceText, aliceText, matched), 0u);  // a template matches itself
    EXPECT_EQ(matched, 1u);
    session.bsp().NBioAPI_CloseDevice(kAuto);
}

TEST(TextTemplates, AreOneLineOfPrintableAsciiOfAboutSixHundredCharacters)
{
    ReaderSession session({.script = "alice"});
    const auto text = session.captureText();
    ASSERT_TRUE(text);
    EXPECT_GT(text->size(), 450u);
    EXPECT_LT(text->size(), 900u);
    // Bytes of 0x80 and above fail whether char is signed or not: as negative values they are
    // below the space, as positive ones above 126. Spaces and line ends fail too.
    EXPECT_TRUE(std::all_of(text->begin(), text->end(), [](char c) { return c > ' ' && c < 127; }));
}

TEST(TextTemplates, HandedOutTextIsReleasedOnceAndForeignTextIsNot)
{
    ReaderSession session({.script = "alice"});
    ASSERT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), 0u);
    NBioAPI_FIR_HANDLE fir = 0;
    ASSERT_EQ(session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, nullptr, nullptr), 0u);
    TextTemplateRecord empty{};
    EXPECT_EQ(session.bsp().NBioAPI_FreeTextFIR(&empty), 0u);  // the program releases an empty record first
    TextTemplateRecord record{};
    ASSERT_EQ(session.bsp().NBioAPI_GetTextFIRFromHandle(fir, &record), 0u);
    ASSERT_NE(record.TextFIR, nullptr);
    EXPECT_EQ(session.bsp().NBioAPI_FreeTextFIR(&record), 0u);
    // Release clears the pointer, which turns the record back into an empty one, so releasing it
    // again would be the harmless case tried above.
    EXPECT_EQ(record.TextFIR, nullptr);
    char own[] = "not the library's";
    // The text lies in a local array, so the library has to recognise by the pointer that it never
    // handed it out, and must refuse without trying to free it.
    TextTemplateRecord foreign{0, own};
    EXPECT_EQ(session.bsp().NBioAPI_FreeTextFIR(&foreign), kUnknownMemory);
    EXPECT_EQ(session.bsp().NBioAPI_FreeFIRHandle(fir), 0u);
    // A released handle stays invalid, both for a second release and for every later use such as
    // the one below.
    EXPECT_EQ(session.bsp().NBioAPI_FreeFIRHandle(fir), kInvalidTemplateHandle);
    EXPECT_EQ(session.bsp().NBioAPI_GetTextFIRFromHandle(fir, &record), kInvalidTemplateHandle);
    session.bsp().NBioAPI_CloseDevice(kAuto);
}

// Damaged texts: every function that takes a text refuses them and nothing matches.
struct TextDamage {
    const char* name;
    // Takes its own copy of the good text and returns the damaged one, so the test can still use
    // the original afterwards.
    std::string (*damage)(std::string);
};

void PrintTo(const TextDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedText : public ::testing::TestWithParam<TextDamage> {};

TEST_P(DamagedText, IsRefusedByEveryFunctionThatTakesOne)
{
    ReaderSession session({.script = "alice alice"});
    // Two takes of one finger: they differ as texts but match each other, which shows at the end
    // that the refusals came from the damage.
    const auto good = session.captureText(), other = session.captureText();
    ASSERT_TRUE(good && other);
    const std::string damaged = GetParam().damage(*good);
    // Guards the test itself: a damage that happened to change nothing would make the refusals
    // below meaningless.
    ASSERT_NE(damaged, *good);
    std::uint32_t matched = 0;
    // The damaged text is tried on each side, since the two arguments are decoded separately and
    // one good side must not cover for the other.
    EXPECT_NE(session.verifyTexts(damaged, *other, matched), 0u);
    EXPECT_EQ(matched, 0u);
    EXPECT_NE(session.verifyTexts(*other, damaged, matched), 0u);
    EXPECT_EQ(matched, 0u);
    EXPECT_NE(session.addText(damaged, 1), 0u);
    // The refused text must not leave a partial entry behind.
    EXPECT_EQ(session.count(), 0u);
    // Puts a good template in first, so that the identification below is refused for its text and
    // not because there is nothing to search.
    ASSERT_EQ(session.addText(*other, 2), 0u);
    SearchMatchInfo match{};
    EXPECT_NE(session.identifyText(damaged, match), 0u);
    EXPECT_EQ(session.verifyTexts(*good, *other, matched), 0u);  // the undamaged one still matches
    EXPECT_EQ(matched, 1u);
}

// The replacement is a letter of the Base64 alphabet and always differs from what was there: an
// 'A' becomes 'B' and anything else 'A'. Length and characters stay valid, so the content has to
// give the damage away.
std::string flipOneCharacter(std::string text)
{
    char& c = text[text.size() / 2];
    c = c == 'A' ? 'B' : 'A';
    return text;
}
// Eight characters are two whole Base64 groups, so the length remains a multiple of four and
// cannot betray the cut; lastGroupCut covers the length that does.
std::string truncated(std::string text) { return text.substr(0, text.size() - 8); }
std::string lastGroupCut(std::string text) { return text.substr(0, text.size() - 1); }
// Position 100 must lie within the text, or insert throws; the captured texts are longer than 450
// characters.
std::string lineBreakInside(std::string text) { return text.insert(100, "\r\n"); }
// Keeps the length and the set of characters and changes nothing but their order.
std::string swappedHalves(std::string text) { return text.substr(text.size() / 2) + text.substr(0, text.size() / 2); }
std::string foreign(std::string) { return "AQAAABQAAAAEAQAAAQASAAEAZAAAAAAA+AAAAEa5Zx0U2Gnkqi0uCRWWnNs="; }
std::string empty(std::string) { return ""; }
// Digits and signs stay as they are and the lowered letters are still in the alphabet, but they
// stand for other values.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::tolower(c)); });
    return text;
}

// The names given here become the test names, under the same rule as in SessionCase.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedText,
                         ::testing::Values(TextDamage{"OneCharacterChanged", flipOneCharacter},
                                           TextDamage{"Truncated", truncated}, TextDamage{"LastGroupCut", lastGroupCut},
                                           TextDamage{"LineBreakInside", lineBreakInside},
                                           TextDamage{"HalvesSwapped", swappedHalves}, TextDamage{"Foreign", foreign},
                                           TextDamage{"Empty", empty}, TextDamage{"LowerCase", lowerCase}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Enrolment, TakesTheOfferedSlotAsFingerNumberWithTwoSamplesThatMatchACapture)
{
    // Two steps: the enrolment takes the first and the later captureText the second.
    ReaderSession session({.script = "carol carol"});
    const NBioAPI_FIR_HANDLE enrolled = session.enrol(1);  // finger code 9 offers slot 1
    ASSERT_NE(enrolled, 0u);
    NBioAPI_FIR_HANDLE handle = enrolled;
    const InputTemplate input = biometric::handleInput(handle);
    SearchSampleInfo info{};
    ASSERT_EQ(session.search().NBioAPI_AddFIRToIndexSearchDB(&input, 42, &info), 0u);
    EXPECT_EQ(info.ID, 42u);
    // Entry 2 alone may be filled. The slot offered was 1 and slots count from 0, while the finger
    // numbers run one higher.
    for (int finger = 0; finger <= 10; ++finger)
        EXPECT_EQ(info.SampleCount[finger], finger == 2 ? 2 : 0) << finger;
    // The database counts samples and not users, so one enrolment of a single finger adds two.
    EXPECT_EQ(session.count(), 2u);
    const auto capture = session.captureText();
    ASSERT_TRUE(capture);
    std::uint32_t matched = 0;
    EXPECT_EQ(session.verifyTexts(*capture, session.textOf(enrolled), matched), 0u);
    EXPECT_EQ(matched, 1u);
    SearchMatchInfo match{};
    // The identification returns the user number given when adding, 42, together with the finger
    // number of the sample that matched.
    ASSERT_EQ(session.identifyText(*capture, match), 0u);
    EXPECT_EQ(match.ID, 42u);
    EXPECT_EQ(match.FingerID, 2u);
}

TEST(Enrolment, WithNoSlotOfferedIsRefusedAndTakesNoStep)
{
    ReaderSession session({.script = "carol"});
    ASSERT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), 0u);
    ExtendedWindowOptions extended{};
    // A nonzero entry disables a slot, so this leaves none to enrol into.
    std::fill(std::begin(extended.DisabledFingerSlots), std::end(extended.DisabledFingerSlots), 1);
    CaptureWindowOptions options{};
    // Stores a pointer only; extended has to live until the call below has returned.
    options.Extended = &extended;
    NBioAPI_FIR_HANDLE fir = 0, audit = 0;
    EXPECT_EQ(session.bsp().NBioAPI_Enroll(&fir, nullptr, NBioAPI_TIMEOUT_MS, &audit, &options), kNoFingerSlot);
    session.bsp().NBioAPI_CloseDevice(kAuto);
    // The single step is still there, so the refused enrolment did not take it.
    EXPECT_TRUE(session.captureText());
}

TEST(Images, EnrolmentImageExportsAndConvertsToABmpThatQtReads)
{
    ReaderSession session({.script = "dave"});
    NBioAPI_FIR_HANDLE audit = 0;
    const NBioAPI_FIR_HANDLE enrolled = session.enrol(5, &audit);
    ASSERT_NE(enrolled, 0u);
    ASSERT_NE(audit, 0u);
    NBioAPI_EXPORT_AUDIT_DATA exported{};
    const InputTemplate input = biometric::handleInput(audit);
    ASSERT_EQ(session.bsp().NBioAPI_NBioBSPToImage(&input, &exported), 0u);
    EXPECT_NE(exported.Length, 0u);
    ASSERT_EQ(exported.ImageWidth, 248u);
    ASSERT_EQ(exported.ImageHetght, 292u);
    EXPECT_EQ(exported.SamplesPerFinger, 2);
    // The first sample of the first finger, one byte per pixel, row after row without gaps: 248 *
    // 292 = 72416 bytes.
    const std::uint8_t* raw = exported.AuditData[0].Image[0].Data;
    const auto [darkest, lightest] = std::minmax_element(raw, raw + 248 * 292);
    EXPECT_LT(*darkest, 90);  // ridges and valleys, not a blank
    EXPECT_GT(*lightest, 200);

    // The filler byte marks what the conversion leaves untouched. The file needs 1078 + 72416 =
    // 73494 bytes, far less than the buffer, so reading the byte just behind it stays in bounds.
    std::vector<std::uint8_t> buffer(390000, 0xEE);
    std::uint32_t length = 0;
    ASSERT_EQ(session.bsp().NBioAPI_ImgConvRawToBmpBuf(raw, 248, 292, buffer.data(), &length), 0u);
    EXPECT_EQ(length, kLargestBmpBytes);
    EXPECT_EQ(buffer[length], 0xEE);  // nothing written past the file
    QImage image;
    ASSERT_TRUE(image.loadFromData(buffer.data(), static_cast<int>(length), "BMP"));
    EXPECT_EQ(image.width(), 248);
    EXPECT_EQ(image.height(), 292);
    EXPECT_TRUE(image.isGrayscale());
    // BMP files usually store the bottom row first, so a mistake in the row order would give a
    // readable image that stands on its head. One pixel of the top row and one of the bottom row,
    // at 291 * 248 + 7 = 72175, rule that out.
    EXPECT_EQ(qGray(image.pixel(100, 0)), raw[100]);  // the top row is the image's top row
    EXPECT_EQ(qGray(image.pixel(7, 291)), raw[291 * 248 + 7]);
    image.save(QString::fromStdString((binaryFolder() / "../tests/reader-sim-enrolment.png").string()));

    EXPECT_EQ(session.bsp().NBioAPI_FreeExportAuditData(&exported), 0u);
    EXPECT_EQ(exported.Length, 0u);
    EXPECT_EQ(session.bsp().NBioAPI_FreeExportAuditData(&exported), 0u);  // an empty record: nothing to do
    NBioAPI_FIR_HANDLE processed = enrolled;
    const InputTemplate notAudit = biometric::handleInput(processed);
    // A template handle is valid but holds no image, which is reported by a code of its own.
    EXPECT_EQ(session.bsp().NBioAPI_NBioBSPToImage(&notAudit, &exported), kNoImageData);
}

TEST(Images, ConversionRefusesImagesLargerThanTheStatedLargestBmp)
{
    ReaderSession session;
    std::vector<std::uint8_t> raw(300 * 300), buffer(390000);
    std::uint32_t length = 0;
    // 300 * 300 pixels with the 1078 bytes in front would make 91078, more than the 73494 of the
    // largest file.
    EXPECT_EQ(session.bsp().NBioAPI_ImgConvRawToBmpBuf(raw.data(), 300, 300, buffer.data(), &length), kImageTooLarge);
    // A width of 0 is refused with the same code as an oversized image.
    EXPECT_EQ(session.bsp().NBioAPI_ImgConvRawToBmpBuf(raw.data(), 0, 10, buffer.data(), &length), kImageTooLarge);
    // A width of 3 is no multiple of four, so each of the two rows grows to 4 bytes and the file
    // to 1086.
    ASSERT_EQ(session.bsp().NBioAPI_ImgConvRawToBmpBuf(raw.data(), 3, 2, buffer.data(), &length), 0u);
    EXPECT_EQ(length, 1078u + 4 * 2);  // rows padded to four bytes
}

TEST(Capture, IntoAWindowThatIsNotThereDrawsNothingAndSucceeds)
{
    ReaderSession session({.script = "erin"});
    ASSERT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), 0u);
    CaptureWindowOptions options{};
    options.WindowStyle = NBioAPI_WINDOW_STYLE_PANEL;
    // A window number that is not expected to belong to any window; the capture must still deliver
    // both handles.
    options.FingerWindow = 0x7FFFFFF0;
    NBioAPI_FIR_HANDLE fir = 0, audit = 0;
    EXPECT_EQ(session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS, &audit, &options), 0u);
    EXPECT_NE(fir, 0u);
    EXPECT_EQ(session.bsp().NBioAPI_CloseDevice(kAuto), 0u);
}

TEST(HandMode, WaitsForAFingerPlacedAsAFileAndTakesIt)
{
    TestFolder folder;
    const auto glass = folder / "glass";
    std::filesystem::create_directories(glass);
    std::string scripted;
    {
        // The scripted session gives the text to expect. Its block ends it before the next session
        // begins, so that both start at the first take.
        ReaderSession reference({.script = "frank"});
        scripted = reference.captureText().value_or("");
    }
    ReaderSession session({.hand = glass.string()});
    std::thread person([&] {
        // The delay lets the capture begin with an empty folder, so the finger arrives while the
        // reader is already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The file's name says which finger is placed. The temporary stream closes at the end of
        // this statement.
        std::ofstream(glass / "frank").put('\n');
    });
    const auto placed = session.captureText(5000);
    // Joined before the ASSERT, which leaves the test on failure: destroying a thread that is
    // still joinable ends the whole program.
    person.join();
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, scripted);  // the same finger at the same take gives the same template
    EXPECT_TRUE(std::filesystem::is_empty(glass));  // the finger was taken off
}

TEST(HandMode, WithoutAFingerTimesOutAfterTheCallersTimeOutAndACancelFileCancels)
{
    TestFolder folder;
    ReaderSession session({.hand = folder.path().string()});
    ASSERT_EQ(session.bsp().NBioAPI_OpenDevice(kAuto), 0u);
    NBioAPI_FIR_HANDLE fir = 0;
    // The folder is still empty, so the 200 ms run out.
    EXPECT_EQ(session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, 200, nullptr, nullptr), kCaptureTimeout);
    // The file is there before the next capture starts, which must then report the cancel and not
    // a timeout, although it allows 5000 ms.
    folder.write("cancel", "");
    EXPECT_EQ(session.bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, 5000, nullptr, nullptr), kUserCancel);
    session.bsp().NBioAPI_CloseDevice(kAuto);
}

TEST(HandMode, ACallerWithoutATimeOutWaitsBeyondTenSeconds)
{
    TestFolder folder;
    ReaderSession session({.hand = folder.path().string()});
    std::thread person([&] {
        // Half a second more than the ten in the test's name: a limit of ten seconds anywhere on
        // the way would end the capture before the finger is placed. The test therefore takes at
        // least this long.
        std::this_thread::sleep_for(std::chrono::milliseconds(10500));
        std::ofstream(folder / "gina").put('\n');
    });
    const auto placed = session.captureText(0);  // the binding passes -1: no time-out
    person.join();
    EXPECT_TRUE(placed);
}

}  // namespace
