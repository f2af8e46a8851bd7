#pragma once

#include <string>
#include <vector>

namespace ridgemark::testing {

// Text templates exactly as the simulated reader gives them, made by its tool
// (ridgemark-reader-tool), for the stored fingerprints of tests, benchmarks and the demo.
// options are the tool's ("--take", "1", "--enrol", "2" ...). Throws when the tool fails.
std::string readerTemplate(const std::string& finger, const std::vector<std::string>& options = {});
// Templates of the fingers prefix<first> .. prefix<last>, in that order.
std::vector<std::string> readerTemplates(const std::string& prefix, int first, int last,
                                         const std::vector<std::string>& options = {});

// How a finger is kept in a register here: an enrolment (two impressions) of an earlier
// session, so never the very impressions that a run of the program takes.
std::string storedFingerprint(const std::string& finger);
std::vector<std::string> storedFingerprints(const std::string& prefix, int first, int last);

}  // namespace ridgemark::testing
