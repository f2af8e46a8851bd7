// ridgemark-reader-tool: the simulated reader's templates and images without the reader,
// for fixtures, the demo and the program's built-in reference template.

#include "Bmp.h"
#include "FingerImage.h"
#include "Matcher.h"
#include "ReaderErrors.h"
#include "Takes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace ridgemark::readersim;

namespace {

// Goes to standard output for --help and to standard error after bad words. It repeats the limits
// that the code checks (fingers 1 to 10, 100000 names), so the two must change together.
constexpr const char* kUsage =
    "usage: ridgemark-reader-tool template NAME [options]\n"
    "       ridgemark-reader-tool templates PREFIX FIRST LAST [options]\n"
    "       ridgemark-reader-tool image NAME FILE [options] [--sample K]\n"
    "       ridgemark-reader-tool find-length PREFIX LENGTH [options]\n"
    "       ridgemark-reader-tool compare TEXT1 TEXT2\n"
    "       ridgemark-reader-tool --help\n"
    "\n"
    "Gives what the simulated reader gives, without the reader:\n"
    "  template     the text template of finger NAME as the reader gives it\n"
    "  templates    one text template per line, of fingers PREFIX<FIRST> to PREFIX<LAST>\n"
    "  image        the impression's image as an 8-bit BMP file\n"
    "  find-length  the first finger PREFIX<k>, k = 1, 2, ..., whose template has LENGTH\n"
    "               characters: its name, then its template\n"
    "  compare      the score of two text templates and the decision at each security level\n"
    "\n"
    "options:\n"
    "  --take N     the take: the N-th enrolment or capture since the reader started, from 0\n"
    "               (default 0)\n"
    "  --seed S     the reader's seed, as RIDGEMARK_READER_SEED gives it (default 0)\n"
    "  --enrol F    an enrolment into finger number F (1 to 10), two samples; default a capture\n"
    "  --sample K   the sample of the take whose image is written, from 0 (default 0)\n"
    "  --help       prints this text\n"
    "\n"
    "Exit status: 0 done; 1 the file could not be written, a text is not a template, or no\n"
    "finger of the first 100000 has that length; 2 bad words.\n";

// A command and the words it takes after its name.
struct Command {
    const char* name;
    // Counts the words after the command's name, so template has 1 although Options::words then
    // holds 2.
    std::size_t words;
    // Completes the message "NAME needs ..." when words are missing.
    const char* needs;
};

// parseWords checks a command's name and word count against this table, and run then indexes the
// words without checking again. A new command needs a branch in run as well: whatever run does not
// recognise is handled as compare.
constexpr Command kCommands[] = {
    {"template", 1, "NAME"},
    {"templates", 3, "PREFIX FIRST LAST"},
    {"image", 2, "NAME FILE"},
    {"find-length", 2, "PREFIX LENGTH"},
    {"compare", 2, "TEXT1 TEXT2"},
};

struct Options {
    std::uint64_t take = 0;
    std::uint64_t seed = 0;
    // 0 stands for a capture; 1 to 10 is the finger of an enrolment. parseWords refuses a given 0,
    // so the default cannot be mistaken for a finger.
    int enrolFinger = 0;
    std::uint64_t sample = 0;
    // The command's name comes first and its own words follow from index 1.
    std::vector<std::string> words;
};

// What went wrong with the words, for the line before the usage.
struct BadWords {
    // Thrown from anywhere below main, which prints it before the usage and exits with 2.
    std::string what;
};

// A whole number from 0 up, nothing else (no sign, no blanks).
std::optional<std::uint64_t> wholeNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" is caught by the end
    // check. A number beyond 64 bits is caught by the error code, and a sign fails because an
    // unsigned parse accepts none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::uint64_t wholeNumber(std::string_view text, const std::string& what)
{
    // The same check for callers that cannot go on without a number; what names the option or word
    // in the message.
    const auto value = wholeNumber(text);
    if (!value)
        throw BadWords{what + " is a whole number from 0 up, not \"" + std::string(text) + "\""};
    return *value;
}

// The options and the other words, in order; --help is said apart.
Options parseWords(int argc, char** argv, bool& help)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Help wins over whatever comes after it, which is not looked at. A bad option before it
        // has already thrown.
        if (word == "--help" || word == "-h") {
            help = true;
            return options;
        }
        if (word == "--take" || word == "--seed" || word == "--enrol" || word == "--sample") {
            if (i + 1 >= argc)
                throw BadWords{word + " needs a number"};
            // Taking the value here keeps it from being read as a word of its own, so "--take -1"
            // is reported as a bad number and not as an unknown option.
            const std::string value = argv[++i];
            if (word == "--take") {
                options.take = wholeNumber(value, word);
            } else if (word == "--seed") {
                options.seed = wholeNumber(value, word);
            } else if (word == "--sample") {
                options.sample = wholeNumber(value, word);
            } else {
                // Uses the overload that does not throw, so that a word that is no number and a
                // number out of range get the same message.
                const auto finger = wholeNumber(value);
                if (!finger || *finger < 1 || *finger > 10)
                    throw BadWords{"--enrol is a finger number from 1 to 10, not \"" + value + "\""};
                options.enrolFinger = static_cast<int>(*finger);
            }
        } else if (word.size() > 1 && word.front() == '-') {
            // Finger names and text templates never begin with a dash.
            throw BadWords{"unknown option \"" + word + "\""};
        } else {
            options.words.push_back(word);
        }
    }
    if (options.words.empty())
        throw BadWords{"a command is needed"};
    const std::string& name = options.words.front();
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const Command& known) { return name == known.name; });
    if (command == std::end(kCommands))
        throw BadWords{"unknown command \"" + name + "\""};
    const std::size_t given = options.words.size() - 1;
    if (given < command->words)
        throw BadWords{name + " needs " + command->needs};
    // Index 0 is the command, so the first surplus word sits at words + 1: "template a b" allows 1
    // word and names words[2], which is b.
    if (given > command->words)
        throw BadWords{"too many words: \"" + options.words[command->words + 1] + "\""};
    return options;
}

FingerTemplate templateOf(const std::string& name, const Options& options, std::vector<std::uint64_t>* seeds = nullptr)
{
    const Finger finger(name);
    // Capture and enrolment take the same seed and take number; only an enrolment is given the
    // finger number. When seeds is given, it is passed on to receive the take's sample seeds.
    if (options.enrolFinger)
        return enrolmentTemplate(finger, static_cast<std::uint8_t>(options.enrolFinger), options.seed, options.take, seeds);
    return captureTemplate(finger, options.seed, options.take, seeds);
}

std::string textOf(const std::string& name, const Options& options) { return encodeText(encodeBinary(templateOf(name, options))); }

int writeImage(const Options& options)
{
    const std::string& name = options.words[1];
    std::vector<std::uint64_t> seeds;
    // The template itself is dropped; the call is made for the seeds, so that the image comes from
    // the same impressions as the template of the same options.
    templateOf(name, options, &seeds);
    // Must come before the seed is indexed. With 2 seeds, --sample 1 is the last one accepted.
    if (options.sample >= seeds.size())
        throw BadWords{"--sample " + std::to_string(options.sample) + " is beyond the take's " +
                       std::to_string(seeds.size()) + (seeds.size() == 1 ? " sample" : " samples")};
    const Finger finger(name);
    const auto pattern = ridgePattern(finger, name);
    const auto image = impressionImage(finger, *pattern, Impression(finger, seeds[static_cast<std::size_t>(options.sample)]));
    const auto bmp = bmpFile(image.data(), kImageWidth, kImageHeight);
    // The image is written beside its target and then renamed, so a failed write does not leave a
    // half-written file under the name asked for.
    const std::string temporary = options.words[2] + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    // Closing flushes what is still buffered, so the test of the stream below also sees errors
    // that only show up then.
    out.close();
    if (!out || std::rename(temporary.c_str(), options.words[2].c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "ridgemark-reader-tool: cannot write %s\n", options.words[2].c_str());
        return 1;
    }
    return 0;
}

int compare(const std::string& first, const std::string& second)
{
    MatchTemplate a, b;
    // The second text is parsed only if the first one is valid, and one message serves for both.
    if (!parseTextTemplate(first.c_str(), a) || !parseTextTemplate(second.c_str(), b)) {
        std::fprintf(stderr, "ridgemark-reader-tool: not a valid text template\n");
        return 1;
    }
    const unsigned score = bestScore(a, b);
    std::printf("score %u\n", score);
    // A score equal to the threshold is a match, the same comparison that the 1:N search makes.
    for (unsigned level = kLowestSecurityLevel; level <= kHighestSecurityLevel; ++level)
        std::printf("level %u (at least %u): %s\n", level, scoreThreshold(level), score >= scoreThreshold(level) ? "match" : "no match");
    return 0;
}

int run(const Options& options)
{
    const std::string& command = options.words[0];
    if (command == "template") {
        std::printf("%s\n", textOf(options.words[1], options).c_str());
        return 0;
    }
    if (command == "templates") {
        const std::uint64_t first = wholeNumber(options.words[2], "FIRST");
        const std::uint64_t last = wholeNumber(options.words[3], "LAST");
        std::string line;
        // Both ends are included: f 3 5 prints f3, f4 and f5. When FIRST is greater than LAST
        // nothing is printed, and that is no error.
        for (std::uint64_t k = first; k <= last; ++k) {
            line = textOf(options.words[1] + std::to_string(k), options);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        // Output is buffered, so a failed write may only appear at the flush, which decides the
        // exit status.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "image")
        return writeImage(options);
    if (command == "find-length") {
        const std::uint64_t length = wholeNumber(options.words[2], "LENGTH");
        // Every name costs a whole template, so a length that no finger has takes 100000 of them
        // before the failure is reported.
        for (std::uint64_t k = 1; k <= 100000; ++k) {
            const std::string name = options.words[1] + std::to_string(k);
            const std::string text = textOf(name, options);
            if (text.size() == length) {
                std::printf("%s\n%s\n", name.c_str(), text.c_str());
                return 0;
            }
        }
        std::fprintf(stderr, "ridgemark-reader-tool: no finger of the first 100000 gives %llu characters\n",
                     static_cast<unsigned long long>(length));
        return 1;
    }
    // parseWords lets only known commands through, so compare is the one left.
    return compare(options.words[1], options.words[2]);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        bool help = false;
        const Options options = parseWords(argc, argv, help);
        // Must come before run: parseWords returns early for help, and the words may then be
        // empty, while run reads the first one at once.
        if (help) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        return run(options);
    } catch (const BadWords& bad) {
        std::fprintf(stderr, "ridgemark-reader-tool: %s\n\n%s", bad.what.c_str(), kUsage);
        return 2;
    }
}
