/*
 * Steers the fake vendor libraries through process environment variables and reads back the text
 * file they append to. Both construction and destruction clear the fail list and the version, so
 * faults set by one test do not reach the next.
 */
#include "FakeVendorLog.h"

#include <cstdlib>
#include <fstream>

namespace ridgemark::testing {

FakeVendorLog::FakeVendorLog(std::filesystem::path file) : file_(std::move(file))
{
    ::setenv("FAKE_VENDOR_LOG", file_.c_str(), 1);
    ::unsetenv("FAKE_VENDOR_FAIL");
    ::unsetenv("FAKE_VENDOR_VERSION");
}

FakeVendorLog::~FakeVendorLog()
{
    ::unsetenv("FAKE_VENDOR_LOG");
    ::unsetenv("FAKE_VENDOR_FAIL");
    ::unsetenv("FAKE_VENDOR_VERSION");
}

void FakeVendorLog::failFunctions(const std::string& commaSeparatedNames)
{
    ::setenv("FAKE_VENDOR_FAIL", commaSeparatedNames.c_str(), 1);
}

void FakeVendorLog::reportVersion(unsigned major, unsigned minor)
{
    ::setenv("FAKE_VENDOR_VERSION", (std::to_string(major) + " " + std::to_string(minor)).c_str(), 1);
}

void FakeVendorLog::clear() { std::filesystem::remove(file_); }

std::vector<std::string> FakeVendorLog::calls() const
{
    std::vector<std::string> lines;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> FakeVendorLog::callsOf(const std::string& function) const
{
    std::vector<std::string> matching;
    // The name must fill the line or be followed by a space, so asking for NBioAPI_Init does not
    // pick up a line of NBioAPI_InitIndexSearchEngine handle=77.
    for (const auto& line : calls())
        if (line == function || line.starts_with(function + " "))
            matching.push_back(line);
    return matching;
}

}  // namespace ridgemark::testing
