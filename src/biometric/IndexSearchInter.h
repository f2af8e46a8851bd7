#pragma once

#include "biometric/BiometricModules.h"
#include "biometric/IndexSearchType.h"

namespace ridgemark::biometric {

// The vendor's in-memory 1:N search engine, which lives in NBioBSP too: a table filled by
// name and one thin wrapper per function, returning 1 when the function was not found.
class IndexSearchInter {
public:
    explicit IndexSearchInter(BiometricModules& modules) : modules_(modules) {}

    // Fills the table; does nothing when NBioBSP is not loaded. Always returns 0.
    int LoadIndexSearchFunctions();

    // Empties the table before the modules are unloaded, so that a late call fails with 1
    // instead of jumping into unloaded code.
    void forgetFunctions() { table_ = {}; }

    NBioAPI_RETURN NBioAPI_InitIndexSearchEngine();
    NBioAPI_RETURN NBioAPI_TerminateIndexSearchEngine();
    NBioAPI_RETURN NBioAPI_ClearIndexSearchDB();
    NBioAPI_RETURN NBioAPI_AddFIRToIndexSearchDB(const InputTemplate* fir, std::uint32_t userId,
                                                 SearchSampleInfo* sampleInfo);
    NBioAPI_RETURN NBioAPI_IdentifyDataFromIndexSearchDB(const InputTemplate* fir, std::uint32_t securityLevel,
                                                         SearchMatchInfo* match, SearchCallbackInfo* callback);
    NBioAPI_RETURN NBioAPI_RemoveDataFromIndexSearchDB(const SearchMatchInfo* key);
    NBioAPI_RETURN NBioAPI_SaveIndexSearchDBToFile(const char16_t* path);
    NBioAPI_RETURN NBioAPI_LoadIndexSearchDBFromFile(const char16_t* path);
    NBioAPI_RETURN NBioAPI_GetDataCountFromIndexSearchDB(std::uint32_t* count);

private:
    BiometricModules& modules_;
    struct {
        NBioAPI_InitIndexSearchEngine_Fn InitIndexSearchEngine = nullptr;
        NBioAPI_TerminateIndexSearchEngine_Fn TerminateIndexSearchEngine = nullptr;
        NBioAPI_ClearIndexSearchDB_Fn ClearIndexSearchDB = nullptr;
        NBioAPI_AddFIRToIndexSearchDB_Fn AddFIRToIndexSearchDB = nullptr;
        NBioAPI_IdentifyDataFromIndexSearchDB_Fn IdentifyDataFromIndexSearchDB = nullptr;
        NBioAPI_RemoveDataFromIndexSearchDB_Fn RemoveDataFromIndexSearchDB = nullptr;
        NBioAPI_SaveIndexSearchDBToFile_Fn SaveIndexSearchDBToFile = nullptr;
        NBioAPI_LoadIndexSearchDBFromFile_Fn LoadIndexSearchDBFromFile = nullptr;
        NBioAPI_GetDataCountFromIndexSearchDB_Fn GetDataCountFromIndexSearchDB = nullptr;
    } table_;
};

}  // namespace ridgemark::biometric
