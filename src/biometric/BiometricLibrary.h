#pragma once

#include "biometric/BSPInter.h"
#include "biometric/IndexSearchInter.h"

namespace ridgemark::biometric {

// The whole binding: the shared state and both halves of the function table.
struct BiometricLibrary {
    BiometricModules modules;
    BSPInter bsp{modules};
    IndexSearchInter search{modules};

    BiometricLibrary() = default;
    BiometricLibrary(const BiometricLibrary&) = delete;
    BiometricLibrary& operator=(const BiometricLibrary&) = delete;
};

}  // namespace ridgemark::biometric
