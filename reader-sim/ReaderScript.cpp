/*
 * Turns the script text of the environment into a list of steps and deals them out in order.
 * Openings and takes share one cursor: an opening looks at the next step and consumes it only if
 * it is a failure to open, while a take consumes whatever comes next. Once the list is used up,
 * the hand folder decides whether a take is a hand take or a time-out. Hand takes are served by
 * polling that folder, where a file name goes through the same word reading as a script step.
 */
#include "ReaderScript.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ridgemark::readersim {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCloseFailure = "+close-fail";

ScriptStep stepOf(std::string word)
{
    ScriptStep step;
    // The suffix goes first, so "bob+close-fail" leaves "bob" to be read as a finger with
    // closeFails set.
    if (word.size() >= kCloseFailure.size() && word.ends_with(kCloseFailure)) {
        step.closeFails = true;
        word.resize(word.size() - kCloseFailure.size());
    }
    // A word is empty here when it was nothing but the suffix; it becomes a time-out whose closing
    // fails.
    if (word.empty() || word == "timeout") {
        step.kind = ScriptStep::Kind::Timeout;
    } else if (word == "cancel") {
        step.kind = ScriptStep::Kind::Cancel;
    } else if (word == "hand") {
        step.kind = ScriptStep::Kind::Hand;
    } else if (word == "open-fail") {
        step.kind = ScriptStep::Kind::OpenFailure;
        // No session follows a failed opening, so there is no closing that could fail and a suffix
        // is dropped.
        step.closeFails = false;
    } else {
        step.kind = ScriptStep::Kind::Finger;
        step.finger = std::move(word);
    }
    return step;
}

}  // namespace

std::vector<ScriptStep> parseScript(const std::string& text)
{
    std::vector<ScriptStep> steps;
    std::string word;
    bool comment = false;
    const auto flush = [&] {
        if (!word.empty())
            steps.push_back(stepOf(std::move(word)));
        // A moved-from string has an unspecified value, so it is emptied explicitly before the
        // next word is gathered.
        word.clear();
    };
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            comment = false;
            flush();
        } else if (comment) {
            // Separators inside a comment count for nothing; only a line end leaves this state.
            continue;
        } else if (c == '#') {
            // A # also ends the word before it: "bob#left" gives the step bob.
            comment = true;
            flush();
        } else if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            flush();
        } else {
            word.push_back(c);
        }
    }
    // The last word needs no separator after it.
    flush();
    return steps;
}

ReaderScript ReaderScript::fromEnvironment()
{
    std::vector<ScriptStep> steps;
    if (const char* script = std::getenv("RIDGEMARK_READER_SCRIPT"); script && *script) {
        if (script[0] == '@') {
            std::ifstream file(script + 1, std::ios::binary);
            if (file) {
                std::ostringstream text;
                text << file.rdbuf();
                steps = parseScript(text.str());
            } else {
                std::fprintf(stderr, "simulated reader: cannot read the script file %s; every take times out\n", script + 1);
            }
        } else {
            steps = parseScript(script);
        }
    }
    // strtoull gives 0 for text without leading digits, the same as no seed at all.
    std::uint64_t seed = 0;
    if (const char* text = std::getenv("RIDGEMARK_READER_SEED"); text && *text)
        seed = std::strtoull(text, nullptr, 10);
    std::optional<fs::path> hand;
    if (const char* folder = std::getenv("RIDGEMARK_READER_HAND"); folder && *folder)
        hand = fs::path(folder);
    return ReaderScript(std::move(steps), seed, std::move(hand));
}

ReaderScript::ReaderScript(std::vector<ScriptStep> steps, std::uint64_t seed, std::optional<fs::path> handFolder)
    : steps_(std::move(steps)), seed_(seed), handFolder_(std::move(handFolder))
{
}

bool ReaderScript::openFails()
{
    // Any other step stays for nextTake. With "open-fail, alice" the first opening fails, the
    // second succeeds and leaves alice for its take.
    if (next_ < steps_.size() && steps_[next_].kind == ScriptStep::Kind::OpenFailure) {
        ++next_;
        return true;
    }
    return false;
}

ScriptStep ReaderScript::nextTake()
{
    // An open-fail step here was not consumed by an opening: the program took without
    // opening. It still stands for a failure, of the take.
    if (next_ < steps_.size()) {
        ScriptStep step = steps_[next_++];
        if (step.kind == ScriptStep::Kind::OpenFailure)
            step.kind = ScriptStep::Kind::Timeout;
        return step;
    }
    ScriptStep step;
    step.kind = handFolder_ ? ScriptStep::Kind::Hand : ScriptStep::Kind::Timeout;
    return step;
}

ScriptStep waitForHand(const fs::path& folder, std::int32_t timeoutMs)
{
    // A time-out of 0 or less (the program's "none") waits for as long as it takes.
    const bool limited = timeoutMs > 0;
    const auto limit = std::chrono::milliseconds(timeoutMs);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::error_code error;
        std::optional<fs::directory_entry> oldest;
        // A folder that cannot be listed counts as empty for this round and is tried again after
        // the pause.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.' || !it->is_regular_file(error))
                continue;
            if (!oldest || it->last_write_time(error) < oldest->last_write_time(error) ||
                (it->last_write_time(error) == oldest->last_write_time(error) && it->path() < oldest->path()))
                oldest = *it;
        }
        if (oldest) {
            // The file goes before its step is returned, so that one placed finger does not serve
            // the next take too.
            fs::remove(oldest->path(), error);
            ScriptStep step = stepOf(oldest->path().filename().string());
            // A file named "hand" would ask for another wait, and the reader is already open, so
            // both names end as time-outs.
            if (step.kind == ScriptStep::Kind::Hand || step.kind == ScriptStep::Kind::OpenFailure)
                step.kind = ScriptStep::Kind::Timeout;
            step.closeFails = false;
            return step;
        }
        // The limit is checked after a look at the folder, so even the shortest time-out looks
        // once. The empty step returned is a time-out by its defaults.
        if (limited && std::chrono::steady_clock::now() - start >= limit)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

}  // namespace ridgemark::readersim
