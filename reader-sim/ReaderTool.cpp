// ridgemark-reader-tool: the simulated reader's templates and images without the reader,
// for fixtures, the demo and the program's built-in reference template.

#include "Bmp.h"
#include "FingerImage.h"
#include "Matcher.h"
#include "ReaderErrors.h"
#include "Takes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace ridgemark::readersim;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  ridgemark-reader-tool template NAME [options]\n"
    "      the text template of finger NAME as the reader gives it\n"
    "  ridgemark-reader-tool templates PREFIX FIRST LAST [options]\n"
    "      one text template per line, of fingers PREFIX<FIRST> to PREFIX<LAST>\n"
    "  ridgemark-reader-tool image NAME FILE [options] [--sample K]\n"
    "      the impression's image as an 8-bit BMP file (sample K of an enrolment, default 0)\n"
    "  ridgemark-reader-tool find-length PREFIX LENGTH [options]\n"
    "      the first finger PREFIX<k>, k = 1, 2, ..., whose template has LENGTH characters:\n"
    "      its name, then its template\n"
    "  ridgemark-reader-tool compare TEXT1 TEXT2\n"
    "      the score of two text templates and the decision at each security level\n"
    "options:\n"
    "  --take N     the take: the N-th enrolment or capture since the reader started, from 0 (default 0)\n"
    "  --seed S     the reader's seed, as RIDGEMARK_READER_SEED gives it (default 0)\n"
    "  --enrol F    an enrolment into finger number F (1..10), two samples; default a capture\n";

struct Options {
    std::uint64_t take = 0;
    std::uint64_t seed = 0;
    int enrolFinger = 0;
    unsigned sample = 0;
    std::vector<std::string> words;
};

bool parseNumber(const char* text, std::uint64_t& value)
{
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return *text && *end == 0;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        std::uint64_t value = 0;
        if (word == "--take" || word == "--seed" || word == "--enrol" || word == "--sample") {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], value))
                return false;
            ++i;
            if (word == "--take")
                options.take = value;
            else if (word == "--seed")
                options.seed = value;
            else if (word == "--sample")
                options.sample = static_cast<unsigned>(value);
            else if (value >= 1 && value <= 10)
                options.enrolFinger = static_cast<int>(value);
            else
                return false;
        } else {
            options.words.push_back(word);
        }
    }
    return !options.words.empty();
}

FingerTemplate templateOf(const std::string& name, const Options& options, std::vector<std::uint64_t>* seeds = nullptr)
{
    const Finger finger(name);
    if (options.enrolFinger)
        return enrolmentTemplate(finger, static_cast<std::uint8_t>(options.enrolFinger), options.seed, options.take, seeds);
    return captureTemplate(finger, options.seed, options.take, seeds);
}

std::string textOf(const std::string& name, const Options& options) { return encodeText(encodeBinary(templateOf(name, options))); }

int writeImage(const Options& options)
{
    const std::string& name = options.words[1];
    std::vector<std::uint64_t> seeds;
    templateOf(name, options, &seeds);
    if (options.sample >= seeds.size()) {
        std::fprintf(stderr, "the take has %zu sample(s)\n", seeds.size());
        return 2;
    }
    const Finger finger(name);
    const auto pattern = ridgePattern(finger, name);
    const auto image = impressionImage(finger, *pattern, Impression(finger, seeds[options.sample]));
    const auto bmp = bmpFile(image.data(), kImageWidth, kImageHeight);
    const std::string temporary = options.words[2] + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    out.close();
    if (!out || std::rename(temporary.c_str(), options.words[2].c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "cannot write %s\n", options.words[2].c_str());
        return 1;
    }
    return 0;
}

int compare(const std::string& first, const std::string& second)
{
    MatchTemplate a, b;
    if (!parseTextTemplate(first.c_str(), a) || !parseTextTemplate(second.c_str(), b)) {
        std::fprintf(stderr, "not a valid text template\n");
        return 1;
    }
    const unsigned score = bestScore(a, b);
    std::printf("score %u\n", score);
    for (unsigned level = kLowestSecurityLevel; level <= kHighestSecurityLevel; ++level)
        std::printf("level %u (at least %u): %s\n", level, scoreThreshold(level), score >= scoreThreshold(level) ? "match" : "no match");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& command = options.words[0];
    const std::size_t words = options.words.size();
    if (command == "template" && words == 2) {
        std::printf("%s\n", textOf(options.words[1], options).c_str());
        return 0;
    }
    if (command == "templates" && words == 4) {
        std::uint64_t first = 0, last = 0;
        if (!parseNumber(options.words[2].c_str(), first) || !parseNumber(options.words[3].c_str(), last)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        std::string line;
        for (std::uint64_t k = first; k <= last; ++k) {
            line = textOf(options.words[1] + std::to_string(k), options);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "image" && words == 3)
        return writeImage(options);
    if (command == "find-length" && words == 3) {
        std::uint64_t length = 0;
        if (!parseNumber(options.words[2].c_str(), length)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        for (std::uint64_t k = 1; k <= 100000; ++k) {
            const std::string name = options.words[1] + std::to_string(k);
            const std::string text = textOf(name, options);
            if (text.size() == length) {
                std::printf("%s\n%s\n", name.c_str(), text.c_str());
                return 0;
            }
        }
        std::fprintf(stderr, "no finger of the first 100000 gives %llu characters\n", static_cast<unsigned long long>(length));
        return 1;
    }
    if (command == "compare" && words == 3)
        return compare(options.words[1], options.words[2]);
    std::fputs(kUsage, stderr);
    return 2;
}
