#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::testing {

// The call log of the fake vendor libraries: while one exists, the fakes append one line
// per call to its file. It sets and clears the environment variables the fakes read.
class FakeVendorLog {
public:
    explicit FakeVendorLog(std::filesystem::path file);
    ~FakeVendorLog();

    // Functions that fail with an injected error code, and the version to report.
    void failFunctions(const std::string& commaSeparatedNames);
    void reportVersion(unsigned major, unsigned minor);

    // Forgets the calls so far.
    void clear();
    std::vector<std::string> calls() const;
    // The calls whose line starts with that function name.
    std::vector<std::string> callsOf(const std::string& function) const;

private:
    std::filesystem::path file_;
};

}  // namespace ridgemark::testing
