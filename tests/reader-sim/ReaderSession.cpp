/*
 * Runs the biometric library and its 1:N search engine for one test and wraps their handle-based
 * calls in helpers that take and return text templates. The constructor sets the environment,
 * loads the modules, looks up their functions, then starts the library and after it the engine;
 * the destructor stops them in reverse. Samples added by addText stay in that engine, where
 * identifyText and count see them. Capture and enrolment open and close the device themselves.
 */
#include "ReaderSession.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ridgemark::testing {

namespace {

// An empty value removes the variable, so one inherited from the calling shell cannot leak into a
// test.
void setOrUnset(const char* name, const std::string& value)
{
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

}  // namespace

ReaderSession::ReaderSession(const ReaderSetup& setup)
{
    // Set before the modules load, so the values are in place whenever they are read.
    setOrUnset("RIDGEMARK_READER_SCRIPT", setup.script);
    setOrUnset("RIDGEMARK_READER_SEED", setup.seed);
    setOrUnset("RIDGEMARK_READER_HAND", setup.hand);
    library.modules.BSPLibHandle = platform::DynamicLibrary::loadByBareName("NBioBSP.dll", binaryFolder());
    library.modules.ImgConvLibHandle = platform::DynamicLibrary::loadByBareName("NImgConv.dll", binaryFolder());
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does not
    // compile in a constructor.
    EXPECT_TRUE(library.modules.BSPLibHandle.isLoaded());
    EXPECT_TRUE(library.modules.ImgConvLibHandle.isLoaded());
    library.bsp.LoadBSPFunctions();
    library.search.LoadIndexSearchFunctions();
    EXPECT_EQ(library.bsp.NBioAPI_Init(), 0u);
    EXPECT_NE(library.modules.BSPHandle, 0u);
    EXPECT_EQ(library.search.NBioAPI_InitIndexSearchEngine(), 0u);
}

ReaderSession::~ReaderSession()
{
    // The functions are forgotten last, since both terminate calls still go through them.
    library.search.NBioAPI_TerminateIndexSearchEngine();
    library.bsp.NBioAPI_Terminate();
    library.bsp.forgetFunctions();
    library.search.forgetFunctions();
    ::unsetenv("RIDGEMARK_READER_SCRIPT");
    ::unsetenv("RIDGEMARK_READER_SEED");
    ::unsetenv("RIDGEMARK_READER_HAND");
}

std::string ReaderSession::textOf(NBioAPI_FIR_HANDLE fir)
{
    TextTemplateRecord record{};
    if (bsp().NBioAPI_GetTextFIRFromHandle(fir, &record) != 0 || !record.TextFIR)
        return {};
    // Copied before the library frees the buffer it points to.
    std::string text = record.TextFIR;
    EXPECT_EQ(bsp().NBioAPI_FreeTextFIR(&record), 0u);
    return text;
}

std::optional<std::string> ReaderSession::captureText(std::int32_t timeoutMs)
{
    if (bsp().NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO) != 0)
        return std::nullopt;
    NBioAPI_FIR_HANDLE fir = 0, audit = 0;
    const NBioAPI_RETURN result = bsp().NBioAPI_Capture(&fir, NBioAPI_PURPOSE_VERIFY, timeoutMs, &audit, nullptr);
    std::optional<std::string> text;
    if (result == 0)
        text = textOf(fir);
    // Both handles are released even when the capture failed; one still 0 was never given out.
    if (fir)
        bsp().NBioAPI_FreeFIRHandle(fir);
    if (audit)
        bsp().NBioAPI_FreeFIRHandle(audit);
    bsp().NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO);
    return text;
}

NBioAPI_FIR_HANDLE ReaderSession::enrol(int slot, NBioAPI_FIR_HANDLE* audit)
{
    if (bsp().NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO) != 0)
        return 0;
    ExtendedWindowOptions extended{};
    for (auto& disabled : extended.DisabledFingerSlots)
        disabled = 1;
    // For slot 1, each entry is 1 except entry 1.
    extended.DisabledFingerSlots[slot] = 0;
    CaptureWindowOptions options{};
    options.Extended = &extended;
    NBioAPI_FIR_HANDLE fir = 0, ownAudit = 0;
    NBioAPI_FIR_PAYLOAD payload{};
    // The audit handle goes to the caller if asked for, otherwise it is freed here. The returned
    // template handle is the caller's to free.
    bsp().NBioAPI_Enroll(&fir, &payload, NBioAPI_TIMEOUT_MS, audit ? audit : &ownAudit, &options);
    if (ownAudit)
        bsp().NBioAPI_FreeFIRHandle(ownAudit);
    bsp().NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO);
    return fir;
}

NBioAPI_RETURN ReaderSession::verifyTexts(const std::string& processed, const std::string& stored, std::uint32_t& matched)
{
    TextTemplateRecord first = biometric::ownTextRecord(processed), second = biometric::ownTextRecord(stored);
    const InputTemplate a = biometric::textInput(first), b = biometric::textInput(second);
    NBioAPI_FIR_PAYLOAD payload{};
    // Cleared first, so a failed call cannot leave an earlier result behind.
    matched = 0;
    return bsp().NBioAPI_VerifyMatch(&a, &b, &matched, &payload);
}

NBioAPI_RETURN ReaderSession::addText(const std::string& text, std::uint32_t user, SearchSampleInfo* info)
{
    TextTemplateRecord record = biometric::ownTextRecord(text);
    const InputTemplate input = biometric::textInput(record);
    SearchSampleInfo ignored{};
    return search().NBioAPI_AddFIRToIndexSearchDB(&input, user, info ? info : &ignored);
}

NBioAPI_RETURN ReaderSession::identifyText(const std::string& text, SearchMatchInfo& match)
{
    TextTemplateRecord record = biometric::ownTextRecord(text);
    const InputTemplate input = biometric::textInput(record);
    SearchCallbackInfo callback{};
    return search().NBioAPI_IdentifyDataFromIndexSearchDB(&input, 5, &match, &callback);
}

std::uint32_t ReaderSession::count()
{
    std::uint32_t count = 0;
    EXPECT_EQ(search().NBioAPI_GetDataCountFromIndexSearchDB(&count), 0u);
    return count;
}

}  // namespace ridgemark::testing
