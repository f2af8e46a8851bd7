#pragma once

#include "biometric/NBioAPI_Type.h"
#include "platform/DynamicLibrary.h"

#include <string>
#include <vector>

namespace ridgemark::biometric {

// The binding's program-wide state: the two vendor modules, the library's instance handle
// and its version. Everything is empty or zero until the main window's creation fills it.
struct BiometricModules {
    platform::DynamicLibrary BSPLibHandle;      // NBioBSP.dll
    platform::DynamicLibrary ImgConvLibHandle;  // NImgConv.dll
    NBioAPI_HANDLE BSPHandle = 0;
    NBioAPI_VERSION BSPVersion{};
    // The functions of the table that filling it did not find (their wrappers return 1).
    std::vector<std::string> missingFunctions;
};

namespace detail {

// Calls a vendor function, or returns the failure code 1 without calling anything when
// it was not found.
template <typename Function, typename... Arguments>
NBioAPI_RETURN callIfPresent(Function function, Arguments... arguments)
{
    return function ? function(arguments...) : NBioAPI_FUNCTION_MISSING;
}

template <typename Function>
void lookUp(Function& slot, const platform::DynamicLibrary& library, const char* name, BiometricModules& modules)
{
    slot = reinterpret_cast<Function>(library.procedure(name));
    if (!slot)
        modules.missingFunctions.emplace_back(name);
}

}  // namespace detail

}  // namespace ridgemark::biometric
