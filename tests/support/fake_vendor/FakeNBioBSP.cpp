// A stand-in for the vendor's NBioBSP that injects faults: it records every call in the
// file named by FAKE_VENDOR_LOG (one line each: the function's name and its arguments),
// fails the functions listed in FAKE_VENDOR_FAIL (comma-separated names) with code 7, and
// reports the version in FAKE_VENDOR_VERSION ("major minor"). Compile definitions
// FAKE_OMIT_<name> leave a function out of the exports.

#include "biometric/IndexSearchType.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// C linkage keeps the plain function names a loader looks up, and default visibility exports them
// even when the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr NBioAPI_RETURN kInjectedFailure = 7;

void logCall(const std::string& line)
{
    // The variable is read and the file opened and closed on each call, so a test can read the log
    // between calls, or remove it and have the next call start it anew. Without the variable
    // nothing is logged.
    if (const char* path = std::getenv("FAKE_VENDOR_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%s\n", line.c_str());
            std::fclose(log);
        }
    }
}

NBioAPI_RETURN result(const char* function)
{
    const char* failing = std::getenv("FAKE_VENDOR_FAIL");
    if (!failing)
        return NBioAPIERROR_NONE;
    // Commas around both the list and the name make whole names match: a list of
    // NBioAPI_InitIndexSearchEngine becomes ,NBioAPI_InitIndexSearchEngine, which does not contain
    // ,NBioAPI_Init, and so NBioAPI_Init still succeeds. A space after a comma would break the
    // match.
    const std::string list = std::string(",") + failing + ",";
    return list.find(std::string(",") + function + ",") != std::string::npos ? kInjectedFailure
                                                                             : NBioAPIERROR_NONE;
}

// The call is logged before its result is chosen, so a call that fails by injection is in the log
// too. Without arguments the line is the bare name, with no trailing space.
NBioAPI_RETURN record(const char* function, const std::string& arguments = {})
{
    logCall(arguments.empty() ? function : std::string(function) + " " + arguments);
    return result(function);
}

// Addresses differ from run to run, so the log only tells null from set and tests can compare
// whole lines.
std::string pointer(const void* p) { return p ? "set" : "null"; }

}  // namespace

#ifndef FAKE_OMIT_NBioAPI_Init
// The handle is written even when the call is made to fail. Later lines show handle=77 when the
// caller passes this one back.
FAKE_EXPORT NBioAPI_RETURN NBioAPI_Init(NBioAPI_HANDLE* handle)
{
    *handle = 77;
    return record("NBioAPI_Init");
}
#endif

FAKE_EXPORT NBioAPI_RETURN NBioAPI_Terminate(NBioAPI_HANDLE handle)
{
    return record("NBioAPI_Terminate", "handle=" + std::to_string(handle));
}

#ifndef FAKE_OMIT_NBioAPI_GetVersion
FAKE_EXPORT NBioAPI_RETURN NBioAPI_GetVersion(NBioAPI_HANDLE handle, NBioAPI_VERSION* version)
{
    // These stay when the variable is missing; a text with one number, such as 3, changes the
    // major only and gives 3.0.
    unsigned major = 1, minor = 0;
    if (const char* wanted = std::getenv("FAKE_VENDOR_VERSION"))
        std::sscanf(wanted, "%u %u", &major, &minor);
    version->Major = major;
    version->Minor = minor;
    return record("NBioAPI_GetVersion", "handle=" + std::to_string(handle));
}
#endif

#ifndef FAKE_OMIT_NBioAPI_OpenDevice
FAKE_EXPORT NBioAPI_RETURN NBioAPI_OpenDevice(NBioAPI_HANDLE handle, NBioAPI_DEVICE_ID device)
{
    return record("NBioAPI_OpenDevice", "handle=" + std::to_string(handle) + " device=" + std::to_string(device));
}
#endif

FAKE_EXPORT NBioAPI_RETURN NBioAPI_CloseDevice(NBioAPI_HANDLE handle, NBioAPI_DEVICE_ID device)
{
    return record("NBioAPI_CloseDevice", "handle=" + std::to_string(handle) + " device=" + std::to_string(device));
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_FreeFIRHandle(NBioAPI_HANDLE, NBioAPI_FIR_HANDLE fir)
{
    return record("NBioAPI_FreeFIRHandle", "fir=" + std::to_string(fir));
}

// The results 11 and 12 differ from the 21 and 22 of NBioAPI_Capture, so a later fir=12 in the log
// shows that the audit handle of an enrolment was freed. newTemplate and audit must both point
// somewhere, also when failure is injected.
FAKE_EXPORT NBioAPI_RETURN NBioAPI_Enroll(NBioAPI_HANDLE handle, const InputTemplate* stored,
                                          NBioAPI_FIR_HANDLE* newTemplate, NBioAPI_FIR_PAYLOAD* payload,
                                          std::int32_t timeoutMs, NBioAPI_FIR_HANDLE* audit,
                                          CaptureWindowOptions* options)
{
    *newTemplate = 11;
    *audit = 12;
    return record("NBioAPI_Enroll", "handle=" + std::to_string(handle) + " stored=" + pointer(stored) +
                                        " payload=" + pointer(payload) + " timeout=" + std::to_string(timeoutMs) +
                                        " options=" + pointer(options));
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_Capture(NBioAPI_HANDLE handle, std::uint16_t purpose,
                                           NBioAPI_FIR_HANDLE* captured, std::int32_t timeoutMs,
                                           NBioAPI_FIR_HANDLE* audit, CaptureWindowOptions* options)
{
    *captured = 21;
    *audit = 22;
    return record("NBioAPI_Capture", "handle=" + std::to_string(handle) + " purpose=" + std::to_string(purpose) +
                                         " timeout=" + std::to_string(timeoutMs) + " options=" + pointer(options));
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_GetTextFIRFromHandle(NBioAPI_HANDLE, NBioAPI_FIR_HANDLE fir,
                                                        TextTemplateRecord* text, std::uint32_t isWide)
{
    // Static, so the text outlives the call; every call hands out this same buffer and
    // NBioAPI_FreeTextFIR releases nothing.
    static char fixedText[] = "FAKE-TEMPLATE";
    // The answer is narrow text whatever isWide asks for; the request only shows in the log.
    text->IsWideChar = 0;
    text->TextFIR = fixedText;
    return record("NBioAPI_GetTextFIRFromHandle", "fir=" + std::to_string(fir) + " wide=" + std::to_string(isWide));
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_FreeTextFIR(NBioAPI_HANDLE, TextTemplateRecord* text)
{
    return record("NBioAPI_FreeTextFIR", "text=" + pointer(text ? text->TextFIR : nullptr));
}

// Reports a match for any pair, also when failure is injected, so a caller has to look at the
// return code first. Both inputs must be non-null because their Form is logged.
FAKE_EXPORT NBioAPI_RETURN NBioAPI_VerifyMatch(NBioAPI_HANDLE, const InputTemplate* processed,
                                               const InputTemplate* stored, std::uint32_t* matched,
                                               NBioAPI_FIR_PAYLOAD*)
{
    *matched = 1;
    return record("NBioAPI_VerifyMatch", "processed=" + std::to_string(processed->Form) +
                                             " stored=" + std::to_string(stored->Form));
}

// The export data is left as the caller passed it, even on success.
FAKE_EXPORT NBioAPI_RETURN NBioAPI_NBioBSPToImage(NBioAPI_HANDLE, const InputTemplate*, NBioAPI_EXPORT_AUDIT_DATA*)
{
    return record("NBioAPI_NBioBSPToImage");
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_FreeExportAuditData(NBioAPI_HANDLE, NBioAPI_EXPORT_AUDIT_DATA*)
{
    return record("NBioAPI_FreeExportAuditData");
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_InitIndexSearchEngine(NBioAPI_HANDLE handle)
{
    return record("NBioAPI_InitIndexSearchEngine", "handle=" + std::to_string(handle));
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_TerminateIndexSearchEngine(NBioAPI_HANDLE handle)
{
    return record("NBioAPI_TerminateIndexSearchEngine", "handle=" + std::to_string(handle));
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_ClearIndexSearchDB(NBioAPI_HANDLE) { return record("NBioAPI_ClearIndexSearchDB"); }

FAKE_EXPORT NBioAPI_RETURN NBioAPI_AddFIRToIndexSearchDB(NBioAPI_HANDLE, const InputTemplate*, std::uint32_t userId,
                                                         SearchSampleInfo* info)
{
    // Two samples of finger number 2, as an enrolment of finger code 9 gives.
    *info = {};
    info->ID = userId;
    info->SampleCount[2] = 2;
    return record("NBioAPI_AddFIRToIndexSearchDB", "user=" + std::to_string(userId));
}

// Returns without filling in the match or calling back, so on success the caller still sees what
// it put in the match record itself.
FAKE_EXPORT NBioAPI_RETURN NBioAPI_IdentifyDataFromIndexSearchDB(NBioAPI_HANDLE, const InputTemplate*,
                                                                 std::uint32_t level, SearchMatchInfo*,
                                                                 SearchCallbackInfo*)
{
    return record("NBioAPI_IdentifyDataFromIndexSearchDB", "level=" + std::to_string(level));
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_RemoveDataFromIndexSearchDB(NBioAPI_HANDLE, const SearchMatchInfo* key)
{
    return record("NBioAPI_RemoveDataFromIndexSearchDB", "user=" + std::to_string(key->ID) + " finger=" +
                                                             std::to_string(key->FingerID) + " sample=" +
                                                             std::to_string(key->SampleNumber));
}

// No file is written, and the path is not logged.
FAKE_EXPORT NBioAPI_RETURN NBioAPI_SaveIndexSearchDBToFile(NBioAPI_HANDLE, const char16_t*)
{
    return record("NBioAPI_SaveIndexSearchDBToFile");
}

FAKE_EXPORT NBioAPI_RETURN NBioAPI_LoadIndexSearchDBFromFile(NBioAPI_HANDLE, const char16_t*)
{
    return record("NBioAPI_LoadIndexSearchDBFromFile");
}

// The count is 0 whatever was added before, since this fake keeps no samples.
FAKE_EXPORT NBioAPI_RETURN NBioAPI_GetDataCountFromIndexSearchDB(NBioAPI_HANDLE, std::uint32_t* count)
{
    *count = 0;
    return record("NBioAPI_GetDataCountFromIndexSearchDB");
}
