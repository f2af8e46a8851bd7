/*
 * Gets fingerprint templates by running ridgemark-reader-tool as a child process and taking each
 * line of its output as one template. The public functions put together the tool's words, runTool
 * quotes them and collects the lines, and the line count is then checked against the fingers asked
 * for. A range costs one process, not one for each finger.
 */
#include "ReaderTemplates.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace ridgemark::testing {

namespace {

// Shared by storedFingerprint and storedFingerprints, so that both ask the tool for the same
// enrolment of a finger.
const std::vector<std::string> kStoredEnrolment = {"--enrol", "2", "--seed", "7", "--take", "1"};

// popen passes the command to a shell, which takes text in single quotes literally. A quote inside
// closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& word)
{
    std::string text = "'";
    for (const char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The tool beside the running program when there is one there (ridgemark-testdb, in the
// build's bin/ or installed beside it), otherwise the build's.
std::string readerTool()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // On Linux this link names the running program's file. If it cannot be read, error is set and
    // the build's path is used.
    const fs::path beside = fs::read_symlink("/proc/self/exe", error).parent_path() / "ridgemark-reader-tool";
    if (!error && fs::is_regular_file(beside, error))
        return beside.string();
    return RIDGEMARK_READER_TOOL;
}

// The tool's output lines, without their line ends.
std::vector<std::string> runTool(const std::vector<std::string>& words)
{
    std::string command = quoted(readerTool());
    for (const auto& word : words)
        command += " " + quoted(word);
    FILE* tool = ::popen(command.c_str(), "r");
    if (!tool)
        throw std::runtime_error("cannot start " + command);
    std::string output;
    char buffer[1 << 16];
    // Read to the end before pclose, or a tool still writing would lose its pipe.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, tool)) > 0;)
        output.append(buffer, got);
    // A tool that fails midway may already have printed lines, so the output is used only after an
    // exit status of 0.
    if (::pclose(tool) != 0)
        throw std::runtime_error(command + " failed");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < output.size();) {
        // For a last line without a line end, find gives npos and min brings it back to the
        // output's size. Empty lines are skipped.
        const auto end = std::min(output.find('\n', start), output.size());
        if (end > start)
            lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& options)
{
    words.insert(words.end(), options.begin(), options.end());
    return words;
}

}  // namespace

std::string readerTemplate(const std::string& finger, const std::vector<std::string>& options)
{
    const auto lines = runTool(with({"template", finger}, options));
    if (lines.size() != 1)
        throw std::runtime_error("ridgemark-reader-tool gave no single template of " + finger);
    return lines.front();
}

std::vector<std::string> readerTemplates(const std::string& prefix, int first, int last,
                                         const std::vector<std::string>& options)
{
    auto lines = runTool(with({"templates", prefix, std::to_string(first), std::to_string(last)}, options));
    // Both ends count: 1 to 3 needs three lines. Templates are matched to fingers by position, so
    // a missing line would shift the rest.
    if (lines.size() != static_cast<std::size_t>(last - first + 1))
        throw std::runtime_error("ridgemark-reader-tool gave too few templates of " + prefix);
    return lines;
}

std::string storedFingerprint(const std::string& finger) { return readerTemplate(finger, kStoredEnrolment); }

std::vector<std::string> storedFingerprints(const std::string& prefix, int first, int last)
{
    return readerTemplates(prefix, first, last, kStoredEnrolment);
}

}  // namespace ridgemark::testing
