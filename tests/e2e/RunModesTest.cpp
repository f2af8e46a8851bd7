// The real program, started as the office system starts it, without a display.

#include "ProgramRun.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

class RunModes : public ::testing::Test {
protected:
    RunModes() { folder.write("SYS_INFO.INI", "BASE DE DADOS:" + (folder / "SISTEMA.FDB").string() + "\r\n"); }
    TestFolder folder;
};

}  // namespace

TEST_F(RunModes, AnyWordIsABatchRunThatEndsWithStatusZero)
{
    for (const char* word : {"anyword", "insere-not", "PROCURAR"}) {
        const auto run = runProgram({.words = {word}});
        EXPECT_EQ(run.exitStatus, 0) << word << "\n" << run.standardError;
    }
}

TEST_F(RunModes, WithNoVendorLibraryReachableTheConsoleSaysLoadLibraryFailed)
{
    // A copy of the program in a folder of its own has no reader libraries beside it.
    fs::create_directory(folder / "program");
    fs::copy_file(binaryFolder() / "ridgemark", folder / "program" / "ridgemark");
    const auto run = runProgram({.program = folder / "program" / "ridgemark", .words = {"anyword"}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.standardError.find("Ridgemark: LoadLibrary failed !!!"), std::string::npos) << run.standardError;
}

TEST_F(RunModes, AnErrorEscapingTheBatchJobEndsWithStatusOneAndItsText)
{
    folder.write("result.txt", "old result\r\n");
    const auto run = runProgram({.words = {"insere", "42", "abc", "_", "result.txt", "finger.jpg"}});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.standardError.find("'abc' is not a valid integer value"), std::string::npos) << run.standardError;
    EXPECT_FALSE(fs::exists(folder / "result.txt"));  // deleted before the error
}

TEST_F(RunModes, AMissingSysInfoFileIsReportedAndTheBatchJobStillRuns)
{
    fs::remove(folder / "SYS_INFO.INI");
    folder.write("result.txt", "old result\r\n");
    const auto run = runProgram({.words = {"PROCURA", "_", "result.txt"}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.standardError.find("SYS_INFO.INI"), std::string::npos) << run.standardError;
    EXPECT_FALSE(fs::exists(folder / "result.txt"));
}

TEST_F(RunModes, WordsThatLookLikeQtOptionsAreTheJobsOwn)
{
    const auto run = runProgram({.words = {"-platform", "xcb"}});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
}
