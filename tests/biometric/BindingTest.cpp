/*
 * Checks the wrappers around the fingerprint libraries NBioBSP and NImgConv against fake builds of
 * them, with no device needed. A test loads one variant of the fakes, calls wrappers, and compares
 * what comes back with the calls the fakes wrote to a log. That separates the two sources of a
 * return code: the library's own, which leaves a log line, and the wrapper's 1, given without a
 * call when a function or handle is missing. The fixture's folder and log exist before a test body
 * loads its binding.
 */
#include "biometric/BiometricLibrary.h"

#include "FakeVendorLog.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::fakeVendorFolder;
using ridgemark::testing::FakeVendorLog;
using ridgemark::testing::TestFolder;

namespace {

// The binding loaded from one variant of the fake vendor libraries.
struct LoadedBinding {
    // The handles go into modules before the two lookups, which take no arguments and depend on
    // what is stored there. A variant without one of the files must leave that handle unloaded and
    // not throw, or the tests for missing libraries would end here.
    explicit LoadedBinding(const char* variant)
    {
        const auto folder = fakeVendorFolder(variant);
        library.modules.BSPLibHandle = platform::DynamicLibrary::loadByBareName("NBioBSP.dll", folder);
        library.modules.ImgConvLibHandle = platform::DynamicLibrary::loadByBareName("NImgConv.dll", folder);
        library.bsp.LoadBSPFunctions();
        library.search.LoadIndexSearchFunctions();
    }
    biometric::BiometricLibrary library;
};

class Binding : public ::testing::Test {
protected:
    TestFolder folder;
    // Declared after folder because its path is built from it; members are also destroyed in
    // reverse, so the log goes before its folder.
    FakeVendorLog log{folder / "calls.log"};
};

}  // namespace

TEST_F(Binding, WrappersAddTheInstanceHandleAndReturnTheLibrarysCode)
{
    LoadedBinding binding("full");
    EXPECT_EQ(binding.library.bsp.NBioAPI_Init(), 0u);
    // 77 is the instance handle the fake hands out in Init. Callers never pass it, yet it appears
    // as handle=77 in the log lines below.
    EXPECT_EQ(binding.library.modules.BSPHandle, 77u);
    log.failFunctions("NBioAPI_OpenDevice");
    // The fake's failure code is 7, unlike the wrappers' own 1, so this result can only have come
    // through from the library.
    EXPECT_EQ(binding.library.bsp.NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO), 7u);
    EXPECT_EQ(binding.library.bsp.NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO), 0u);
    EXPECT_EQ(log.callsOf("NBioAPI_OpenDevice"), std::vector<std::string>{"NBioAPI_OpenDevice handle=77 device=255"});
    EXPECT_EQ(log.callsOf("NBioAPI_CloseDevice"), std::vector<std::string>{"NBioAPI_CloseDevice handle=77 device=255"});
}

TEST_F(Binding, TimeOutsOfZeroOrLessReachTheLibraryAsMinusOne)
{
    LoadedBinding binding("full");
    auto& bsp = binding.library.bsp;
    NBioAPI_FIR_HANDLE newTemplate = 0, audit = 0;
    CaptureWindowOptions options{};
    NBioAPI_FIR_PAYLOAD payload{};
    bsp.NBioAPI_Init();
    // A time-out of 0 is logged as -1, while the 10000 of the next call stays as it is. Payload
    // and options are set here and null there, so both forms are seen to arrive.
    bsp.NBioAPI_Enroll(&newTemplate, &payload, 0, &audit, &options);
    bsp.NBioAPI_Enroll(&newTemplate, nullptr, 10000, &audit, nullptr);
    EXPECT_EQ(newTemplate, 11u);  // the out arguments arrive where the library writes them
    EXPECT_EQ(audit, 12u);
    bsp.NBioAPI_Capture(&newTemplate, NBioAPI_PURPOSE_VERIFY, -5, &audit, nullptr);
    bsp.NBioAPI_Capture(&newTemplate, NBioAPI_PURPOSE_VERIFY, 10000, &audit, &options);
    // The same variables held 11 and 12 after Enroll, so values left over from it cannot pass
    // here.
    EXPECT_EQ(newTemplate, 21u);
    EXPECT_EQ(audit, 22u);
    EXPECT_EQ(log.callsOf("NBioAPI_Enroll"),
              (std::vector<std::string>{"NBioAPI_Enroll handle=77 stored=null payload=set timeout=-1 options=set",
                                        "NBioAPI_Enroll handle=77 stored=null payload=null timeout=10000 options=null"}));
    EXPECT_EQ(log.callsOf("NBioAPI_Capture"),
              (std::vector<std::string>{"NBioAPI_Capture handle=77 purpose=2 timeout=-1 options=null",
                                        "NBioAPI_Capture handle=77 purpose=2 timeout=10000 options=set"}));
}

TEST_F(Binding, TextExportOfHandleZeroOrWithoutInstanceCallsNothing)
{
    LoadedBinding binding("full");
    auto& bsp = binding.library.bsp;
    TextTemplateRecord text{};
    EXPECT_EQ(bsp.NBioAPI_GetTextFIRFromHandle(5, &text), 1u);  // no instance handle yet
    bsp.NBioAPI_Init();
    // The instance handle exists by now, so the zero template handle alone causes the 1.
    EXPECT_EQ(bsp.NBioAPI_GetTextFIRFromHandle(0, &text), 1u);
    // Has to stand before the next call, which does reach the library and adds a line.
    EXPECT_TRUE(log.callsOf("NBioAPI_GetTextFIRFromHandle").empty());
    EXPECT_EQ(bsp.NBioAPI_GetTextFIRFromHandle(5, &text), 0u);
    EXPECT_EQ(log.callsOf("NBioAPI_GetTextFIRFromHandle"),
              std::vector<std::string>{"NBioAPI_GetTextFIRFromHandle fir=5 wide=0"});
}

TEST_F(Binding, AMissingNameMakesItsWrapperReturnOneAndCallNothing)
{
    LoadedBinding binding("partial");  // lacks NBioAPI_OpenDevice and NBioAPI_GetVersion
    auto& bsp = binding.library.bsp;
    bsp.NBioAPI_Init();
    EXPECT_EQ(bsp.NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO), 1u);
    EXPECT_EQ(bsp.NBioAPI_GetVersion(), 1u);
    std::uint32_t length = 0;
    EXPECT_EQ(bsp.NBioAPI_ImgConvRawToBmpBuf(nullptr, 1, 1, nullptr, &length), 1u);  // no NImgConv
    // A missing name disables its own wrapper only; this one still reaches the library.
    EXPECT_EQ(bsp.NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO), 0u);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"NBioAPI_Init", "NBioAPI_CloseDevice handle=77 device=255"}));
}

TEST_F(Binding, WithoutNBioBSPNothingIsLookedUpNotEvenInNImgConv)
{
    LoadedBinding binding("imgconv-only");
    // Stops the test if NImgConv did not load, since the 1 expected below would then prove nothing
    // about the missing NBioBSP.
    ASSERT_TRUE(binding.library.modules.ImgConvLibHandle.isLoaded());
    std::uint32_t length = 0;
    EXPECT_EQ(binding.library.bsp.NBioAPI_ImgConvRawToBmpBuf(nullptr, 1, 1, nullptr, &length), 1u);
    EXPECT_EQ(binding.library.search.NBioAPI_InitIndexSearchEngine(), 1u);
    EXPECT_TRUE(log.calls().empty());
}

TEST_F(Binding, SearchEngineWrappersPassTheirArgumentsThrough)
{
    LoadedBinding binding("full");
    auto& search = binding.library.search;
    binding.library.bsp.NBioAPI_Init();
    NBioAPI_FIR_HANDLE handle = 3;
    InputTemplate input{};
    input.Form = InputTemplate::FormHandle;
    input.Template.Handle = &handle;
    SearchSampleInfo info{};
    // 4294967291 is 2^32 - 5, beyond the signed 32-bit range, so a signed conversion on the way
    // would show up as -5.
    EXPECT_EQ(search.NBioAPI_AddFIRToIndexSearchDB(&input, 4294967291u, &info), 0u);
    EXPECT_EQ(info.ID, 4294967291u);
    SearchMatchInfo match{};
    SearchCallbackInfo callback{};
    search.NBioAPI_IdentifyDataFromIndexSearchDB(&input, 5, &match, &callback);
    EXPECT_EQ(log.callsOf("NBioAPI_AddFIRToIndexSearchDB"),
              std::vector<std::string>{"NBioAPI_AddFIRToIndexSearchDB user=4294967291"});
    EXPECT_EQ(log.callsOf("NBioAPI_IdentifyDataFromIndexSearchDB"),
              std::vector<std::string>{"NBioAPI_IdentifyDataFromIndexSearchDB level=5"});
}

TEST_F(Binding, ForgottenFunctionsFailWithOne)
{
    LoadedBinding binding("full");
    // Uses the full variant, so the 1 returned below cannot be put down to a name the library
    // lacks.
    binding.library.bsp.forgetFunctions();
    binding.library.search.forgetFunctions();
    EXPECT_EQ(binding.library.bsp.NBioAPI_Terminate(), 1u);
    EXPECT_EQ(binding.library.search.NBioAPI_TerminateIndexSearchEngine(), 1u);
    EXPECT_TRUE(log.calls().empty());
}
