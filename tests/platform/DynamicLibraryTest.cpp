/*
 * Loads the fake vendor library by bare Windows name or by full path, and checks what the
 * resulting handle answers. Name mapping comes first, since the load by bare name depends on it.
 * The remaining tests cover where a bare name is looked for and how a handle gives up its library.
 */
#include "platform/DynamicLibrary.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace ridgemark::platform;
using ridgemark::testing::fakeVendorFolder;
using ridgemark::testing::TestFolder;

namespace fs = std::filesystem;

TEST(DynamicLibrary, WindowsBareNamesMapToSharedObjectNames)
{
    EXPECT_EQ(sharedObjectName("NBioBSP.dll"), "libNBioBSP.so");
    // The extension is dropped whatever its letter case, and a name without one is still wrapped:
    // "fbclient" becomes "libfbclient.so".
    EXPECT_EQ(sharedObjectName("NImgConv.DLL"), "libNImgConv.so");
    EXPECT_EQ(sharedObjectName("fbclient"), "libfbclient.so");
}

TEST(DynamicLibrary, ABareNameIsFoundBesideTheProgramAndItsProceduresByExactName)
{
    const auto library = DynamicLibrary::loadByBareName("NBioBSP.dll", fakeVendorFolder("full"));
    ASSERT_TRUE(library.isLoaded());
    EXPECT_NE(library.procedure("NBioAPI_Init"), nullptr);
    EXPECT_EQ(library.procedure("nbioapi_init"), nullptr);
    EXPECT_EQ(library.procedure("NBioAPI_NoSuchFunction"), nullptr);
}

TEST(DynamicLibrary, TheCurrentDirectoryIsNeverSearched)
{
    const TestFolder folder;  // the current directory now
    fs::copy_file(fakeVendorFolder("full") / "libNBioBSP.so", folder / "libNBioBSP.so");
    fs::create_directory(folder / "program");
    // The library lies one folder above the one passed in, so this load could succeed here only by
    // searching the current directory.
    const auto library = DynamicLibrary::loadByBareName("NBioBSP.dll", folder / "program");
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.procedure("NBioAPI_Init"), nullptr);
}

TEST(DynamicLibrary, UnloadingEmptiesTheHandleAndMovingHandsItOver)
{
    auto library = DynamicLibrary::loadFile(fakeVendorFolder("full") / "libNBioBSP.so");
    ASSERT_TRUE(library.isLoaded());
    DynamicLibrary moved = std::move(library);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_TRUE(moved.isLoaded());
    moved.unload();
    EXPECT_FALSE(moved.isLoaded());
}
