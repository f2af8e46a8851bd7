// Compiled by the 32-bit Windows compiler only (scripts/test.sh), so that the layout
// checks of the vendor records run with 32-bit pointers, as on 32-bit Windows beside the
// vendor's libraries.

#include "biometric/IndexSearchType.h"

#include <type_traits>

static_assert(NBIOAPI_32BIT_POINTERS == 1, "compile this file for 32-bit Windows");
// Vendor functions use the Windows API calling convention there, so their pointer types
// are not the plain C ones.
static_assert(!std::is_same_v<NBioAPI_Init_Fn, NBioAPI_RETURN (*)(NBioAPI_HANDLE*)>);
static_assert(!std::is_same_v<SearchCallback, std::uint32_t (*)(SearchProgressInfo*, void*)>);
