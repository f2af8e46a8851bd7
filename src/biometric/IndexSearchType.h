#pragma once

// The records of the vendor's in-memory 1:N search engine. Layouts are checked where
// pointers are 32 bits wide, as on 32-bit Windows, where the vendor's libraries run.

#include "biometric/NBioAPI_Type.h"

extern "C" {

// What the engine stored of an added template.
struct SearchSampleInfo {
    std::uint32_t ID;               // user ID of the added template
    std::uint8_t SampleCount[11];   // samples added for finger number 0 to 10
    std::uint8_t Reserved;
};

// The sample that an identification found; also the key of a removal.
struct SearchMatchInfo {
    std::uint32_t ID;
    std::uint8_t FingerID;
    std::uint8_t SampleNumber;
};

// What the engine passes to the identification callback while it scans.
struct SearchProgressInfo {
    std::uint32_t TotalCount;
    std::uint32_t ProgressPos;      // current position of the scan
    std::uint32_t ID;               // the sample being compared
    std::uint8_t FingerID;
    std::uint8_t SampleNumber;
};

// The callback's user parameter during an identification.
struct IdentifyTimeLimit {
    std::uint32_t LimitMs;          // 0 = no limit
    std::uint32_t StartTick;        // tick count taken just before the identification
};

// Returns 0 to go on scanning, anything else to stop.
using SearchCallback = std::uint32_t(NBIOAPI_CALL*)(SearchProgressInfo* progress, void* userParameter);

struct SearchCallbackInfo {
    std::uint32_t CallBackType;     // 0
    SearchCallback CallBackFunction;
    void* UserCallBackParam;
};

using NBioAPI_InitIndexSearchEngine_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle);
using NBioAPI_TerminateIndexSearchEngine_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle);
using NBioAPI_ClearIndexSearchDB_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle);
using NBioAPI_AddFIRToIndexSearchDB_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, const InputTemplate* fir, std::uint32_t userId, SearchSampleInfo* sampleInfo);
using NBioAPI_IdentifyDataFromIndexSearchDB_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, const InputTemplate* fir, std::uint32_t securityLevel, SearchMatchInfo* match,
    SearchCallbackInfo* callback);
using NBioAPI_RemoveDataFromIndexSearchDB_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, const SearchMatchInfo* key);
using NBioAPI_SaveIndexSearchDBToFile_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle, const char16_t* path);
using NBioAPI_LoadIndexSearchDBFromFile_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle, const char16_t* path);
using NBioAPI_GetDataCountFromIndexSearchDB_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, std::uint32_t* count);

}  // extern "C"

static_assert(sizeof(SearchSampleInfo) == 16 && offsetof(SearchSampleInfo, SampleCount) == 4);
static_assert(sizeof(SearchMatchInfo) == 8);
static_assert(offsetof(SearchMatchInfo, FingerID) == 4 && offsetof(SearchMatchInfo, SampleNumber) == 5);
static_assert(offsetof(SearchProgressInfo, ProgressPos) == 4 && offsetof(SearchProgressInfo, ID) == 8);
static_assert(offsetof(SearchProgressInfo, FingerID) == 12 && offsetof(SearchProgressInfo, SampleNumber) == 13);
static_assert(sizeof(IdentifyTimeLimit) == 8 && offsetof(IdentifyTimeLimit, StartTick) == 4);
#if NBIOAPI_32BIT_POINTERS
static_assert(sizeof(SearchCallbackInfo) == 12);
static_assert(offsetof(SearchCallbackInfo, CallBackFunction) == 4);
static_assert(offsetof(SearchCallbackInfo, UserCallBackParam) == 8);
#endif
