/*
 * Binds the vendor's 1:N search engine and forwards calls to it, using the same table and
 * callIfPresent scheme as BSPInter. Its functions come from NBioBSP and take the instance handle
 * in the shared modules_, which nothing here sets: BSPInter::NBioAPI_Init has to fill it first.
 * LoadIndexSearchFunctions must run after the module is loaded, as until then the slots are null
 * and the wrappers return 1.
 */
#include "biometric/IndexSearchInter.h"

namespace ridgemark::biometric {

using detail::callIfPresent;
using detail::lookUp;

// Names that are not found go into the same missingFunctions list that BSPInter uses, so the list
// covers both tables.
int IndexSearchInter::LoadIndexSearchFunctions()
{
    if (!modules_.BSPLibHandle.isLoaded())
        return 0;
    const auto& bsp = modules_.BSPLibHandle;
    lookUp(table_.InitIndexSearchEngine, bsp, "NBioAPI_InitIndexSearchEngine", modules_);
    lookUp(table_.TerminateIndexSearchEngine, bsp, "NBioAPI_TerminateIndexSearchEngine", modules_);
    lookUp(table_.ClearIndexSearchDB, bsp, "NBioAPI_ClearIndexSearchDB", modules_);
    lookUp(table_.AddFIRToIndexSearchDB, bsp, "NBioAPI_AddFIRToIndexSearchDB", modules_);
    lookUp(table_.IdentifyDataFromIndexSearchDB, bsp, "NBioAPI_IdentifyDataFromIndexSearchDB", modules_);
    lookUp(table_.RemoveDataFromIndexSearchDB, bsp, "NBioAPI_RemoveDataFromIndexSearchDB", modules_);
    lookUp(table_.SaveIndexSearchDBToFile, bsp, "NBioAPI_SaveIndexSearchDBToFile", modules_);
    lookUp(table_.LoadIndexSearchDBFromFile, bsp, "NBioAPI_LoadIndexSearchDBFromFile", modules_);
    lookUp(table_.GetDataCountFromIndexSearchDB, bsp, "NBioAPI_GetDataCountFromIndexSearchDB", modules_);
    return 0;
}

// Takes only the instance handle and hands back no handle of its own; the engine is addressed
// through the library instance from here on.
NBioAPI_RETURN IndexSearchInter::NBioAPI_InitIndexSearchEngine()
{
    return callIfPresent(table_.InitIndexSearchEngine, modules_.BSPHandle);
}

NBioAPI_RETURN IndexSearchInter::NBioAPI_TerminateIndexSearchEngine()
{
    return callIfPresent(table_.TerminateIndexSearchEngine, modules_.BSPHandle);
}

NBioAPI_RETURN IndexSearchInter::NBioAPI_ClearIndexSearchDB()
{
    return callIfPresent(table_.ClearIndexSearchDB, modules_.BSPHandle);
}

// sampleInfo is written by the library alone, so it keeps its former contents when the function is
// missing.
NBioAPI_RETURN IndexSearchInter::NBioAPI_AddFIRToIndexSearchDB(const InputTemplate* fir, std::uint32_t userId,
                                                               SearchSampleInfo* sampleInfo)
{
    return callIfPresent(table_.AddFIRToIndexSearchDB, modules_.BSPHandle, fir, userId, sampleInfo);
}

// The callback record carries a function that can end the scan early by returning anything but 0,
// and its user parameter can hold an IdentifyTimeLimit. Read match only after a return of 0, since
// a missing function leaves it unwritten.
NBioAPI_RETURN IndexSearchInter::NBioAPI_IdentifyDataFromIndexSearchDB(const InputTemplate* fir,
                                                                       std::uint32_t securityLevel,
                                                                       SearchMatchInfo* match,
                                                                       SearchCallbackInfo* callback)
{
    return callIfPresent(table_.IdentifyDataFromIndexSearchDB, modules_.BSPHandle, fir, securityLevel, match,
                         callback);
}

// The key has the same type that an identification fills in, so a found match can be passed on
// directly; it names a user ID, a finger and a sample number.
NBioAPI_RETURN IndexSearchInter::NBioAPI_RemoveDataFromIndexSearchDB(const SearchMatchInfo* key)
{
    return callIfPresent(table_.RemoveDataFromIndexSearchDB, modules_.BSPHandle, key);
}

NBioAPI_RETURN IndexSearchInter::NBioAPI_SaveIndexSearchDBToFile(const char16_t* path)
{
    // The path goes through as 16-bit characters without conversion, unlike the 8-bit text of
    // templates.
    return callIfPresent(table_.SaveIndexSearchDBToFile, modules_.BSPHandle, path);
}

NBioAPI_RETURN IndexSearchInter::NBioAPI_LoadIndexSearchDBFromFile(const char16_t* path)
{
    return callIfPresent(table_.LoadIndexSearchDBFromFile, modules_.BSPHandle, path);
}

// The number of entries comes back through count; a return of 0 means success, not an empty
// database.
NBioAPI_RETURN IndexSearchInter::NBioAPI_GetDataCountFromIndexSearchDB(std::uint32_t* count)
{
    return callIfPresent(table_.GetDataCountFromIndexSearchDB, modules_.BSPHandle, count);
}

}  // namespace ridgemark::biometric
