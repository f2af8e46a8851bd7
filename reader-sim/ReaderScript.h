#pragma once

// What the simulated reader does at each take, as a test, the demo or a person tells it.
//
//   RIDGEMARK_READER_SCRIPT  the steps, inline ("alice, bob+close-fail, timeout") or, after
//                            an @, the path of a file holding them ("@/tmp/steps.txt"; a #
//                            starts a comment). Steps are separated by commas, semicolons,
//                            blanks or line ends.
//   RIDGEMARK_READER_SEED    a whole number that varies every take of every finger (default 0)
//   RIDGEMARK_READER_HAND    a folder: takes after the script's last step (or every take,
//                            without a script) wait for a person, who places a finger by
//                            creating a file named after it there
//
// Steps, each taken by one reader session (open, enrolment or capture, close):
//   NAME          the finger NAME is placed (the same name is the same finger)
//   timeout       no finger comes (at once, whatever the time-out)
//   cancel        the person cancels
//   hand          wait for a person, as described above
//   open-fail     the reader fails to open; the program then neither takes nor closes
//   STEP+close-fail   the take STEP, after which the reader fails to close
// With no script and no hand folder, every take times out at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ridgemark::readersim {

struct ScriptStep {
    enum class Kind { Finger, Timeout, Cancel, Hand, OpenFailure };
    Kind kind = Kind::Timeout;
    std::string finger;         // Kind::Finger
    bool closeFails = false;
};

std::vector<ScriptStep> parseScript(const std::string& text);

// The reader's script as the environment gives it when the library starts.
class ReaderScript {
public:
    static ReaderScript fromEnvironment();
    ReaderScript(std::vector<ScriptStep> steps, std::uint64_t seed, std::optional<std::filesystem::path> handFolder);

    std::uint64_t seed() const { return seed_; }
    const std::optional<std::filesystem::path>& handFolder() const { return handFolder_; }

    // Opening the reader: consumes an open-fail step and reports it.
    bool openFails();
    // The step of the next take: the script's next one, then hand takes when a hand folder
    // is set, else time-outs.
    ScriptStep nextTake();

private:
    std::vector<ScriptStep> steps_;
    std::size_t next_ = 0;
    std::uint64_t seed_ = 0;
    std::optional<std::filesystem::path> handFolder_;
};

// Waits up to timeoutMs for a file in the folder and takes the oldest one (by modification
// time, then name; names starting with a dot are ignored): its name is the finger, or
// "cancel" or "timeout". Nothing within the time-out is a time-out; a time-out of 0 or less
// waits without limit.
ScriptStep waitForHand(const std::filesystem::path& folder, std::int32_t timeoutMs);

}  // namespace ridgemark::readersim
