/*
 * Runs the reader tool as a child process and turns what it prints into templates and match
 * decisions. Each question goes through lines(), which throws when the tool fails, so a failed
 * run's output never reaches a caller. The template calls then check how many lines came, while
 * matches() remembers its decisions and asks the tool once for each ordered pair.
 */
#include "ReaderOracle.h"

#include "ChildProcess.h"

#include <stdexcept>

namespace ridgemark::soak {

std::vector<std::string> ReaderOracle::lines(const std::vector<std::string>& words)
{
    std::vector<std::string> command{tool_.string()};
    command.insert(command.end(), words.begin(), words.end());
    const ToolRun run = runTool(command, {}, std::chrono::seconds(120));
    if (!run.succeeded())
        throw std::runtime_error(tool_.string() + " " + words.front() + " failed (" + describe(run.end) + "): " + run.errors);
    std::vector<std::string> found;
    for (std::size_t start = 0; start < run.output.size();) {
        // Without a final newline find gives npos; the smaller value, the text's size, then ends
        // the last line.
        const auto end = std::min(run.output.find('\n', start), run.output.size());
        if (end > start)
            found.push_back(run.output.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

std::string ReaderOracle::capture(const std::string& finger, std::uint64_t seed)
{
    const auto found = lines({"template", finger, "--seed", std::to_string(seed)});
    if (found.size() != 1)
        throw std::runtime_error("the reader tool gave no template of " + finger);
    return found.front();
}

std::string ReaderOracle::enrolment(const std::string& finger, std::uint64_t seed, int fingerNumber)
{
    const auto found = lines({"template", finger, "--seed", std::to_string(seed), "--enrol", std::to_string(fingerNumber)});
    if (found.size() != 1)
        throw std::runtime_error("the reader tool gave no template of " + finger);
    return found.front();
}

std::vector<std::string> ReaderOracle::enrolments(const std::string& prefix, int first, int last, std::uint64_t seed,
                                                  std::uint64_t take, int fingerNumber)
{
    auto found = lines({"templates", prefix, std::to_string(first), std::to_string(last), "--seed", std::to_string(seed),
                        "--take", std::to_string(take), "--enrol", std::to_string(fingerNumber)});
    // Both ends count: 1 to 1200 needs 1200 lines. Callers index the result by number minus first.
    if (found.size() != static_cast<std::size_t>(last - first + 1))
        throw std::runtime_error("the reader tool gave too few templates of " + prefix);
    return found;
}

bool ReaderOracle::matches(const std::string& probe, const std::string& stored)
{
    // The order matters: probe and stored swapped is another question, remembered apart.
    const auto key = std::make_pair(probe, stored);
    if (const auto known = decided_.find(key); known != decided_.end())
        return known->second;
    ++comparisons_;
    for (const auto& line : lines({"compare", probe, stored})) {
        if (line.rfind("level 5 ", 0) == 0) {
            // A line ending in "no match" has "o match" as its last seven characters, so it does
            // not pass.
            const bool match = line.size() >= 7 && line.compare(line.size() - 7, 7, ": match") == 0;
            decided_[key] = match;
            return match;
        }
    }
    // A text the matcher cannot read matches nothing, as in the program.
    decided_[key] = false;
    return false;
}

int fingerNumberOf(int fingerCode)
{
    // Codes 1 to 5 become 6 to 10, codes 6 to 9 count down from 5 to 2, and 10 or any other code
    // becomes 1.
    if (fingerCode >= 1 && fingerCode <= 5)
        return fingerCode + 5;
    if (fingerCode >= 6 && fingerCode <= 9)
        return 11 - fingerCode;
    return 1;
}

}  // namespace ridgemark::soak
