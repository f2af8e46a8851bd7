// The reader's vector code and its plain code (which processors without SSSE3 or carry-less
// multiplication, and other architectures, run) give the same results: the same inputs
// through a build of each, compared line by line.

#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace ridgemark::testing;

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> dumpOf(const char* program)
{
    const ProgramRun run = runProgram({.program = std::filesystem::path(RIDGEMARK_TEST_DIR) / program,
                                       .timeoutMs = 600000});
    EXPECT_EQ(run.exitStatus, 0) << program << ": " << run.standardError;
    return linesOf(run.standardOutput);
}

TEST(CodePaths, PlainAndVectorCodeGiveTheSameResults)
{
    const std::vector<std::string> vector = dumpOf("reader_sim_code_paths_vector");
    const std::vector<std::string> plain = dumpOf("reader_sim_code_paths_plain");
    ASSERT_FALSE(vector.empty());
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.front(), "code: plain");
#if defined(__x86_64__) || defined(__i386__)
    if (vector.front() != "code: vector ssse3 pclmul")
        GTEST_SKIP() << "this processor lacks the vector instructions: " << vector.front();
#endif
    EXPECT_GT(vector.size(), 40000u);
    ASSERT_EQ(vector.size(), plain.size());
    std::size_t differences = 0;
    for (std::size_t i = 1; i < vector.size(); ++i)
        if (vector[i] != plain[i] && ++differences <= 10)
            ADD_FAILURE() << "vector: " << vector[i] << "\n plain: " << plain[i];
    EXPECT_EQ(differences, 0u);
    // The inputs reach every kind of outcome.
    std::size_t refused = 0, decoded = 0, matched = 0;
    for (const std::string& line : vector) {
        refused += line.ends_with(": refused");
        decoded += line.find(" bytes, crc ") != std::string::npos || line.find(" samples, fields ") != std::string::npos;
        matched += line.starts_with("identify ") && line.find(": 0 user ") != std::string::npos;
    }
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(decoded, 1000u);
    EXPECT_GT(matched, 100u);
}

}  // namespace
