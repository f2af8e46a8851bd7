// ridgemark-soak: many desks, one register, faults at any moment. See Soak.h and tests/soak/README.md.

#include "Soak.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>

using namespace ridgemark::soak;
namespace fs = std::filesystem;

namespace {

// Turns the command line into a SoakOptions, runs the soak once and maps its outcome to the exit
// status. Words are read from left to right, and the first bad one ends the program with status 2
// before the soak has started. The required paths and the work folder are checked only after the
// last word, so options may come in any order. Only then does runSoak get the options, and its
// result or its exception decides between 0, 1 and 2.
constexpr char kUsage[] =
    "usage: ridgemark-soak --program PATH --server-script PATH [--minutes N] [--seed S] [--work FOLDER]\n"
    "                      [--access server|embedded|both] [--desks N] [--clients N] [--port N] [--keep]\n"
    "\n"
    "Desks call the program's INSERE and PROCURA at once against one register, through the\n"
    "loopback server and embedded, while desks are killed and terminated, the server restarts,\n"
    "the table is held, the database cannot be reached and fingers never come, and the office\n"
    "deletes and changes rows, puts the register's file back and restores it; every run is\n"
    "judged against a model of who holds which finger. The last line is \"violations: N\".\n"
    "\n"
    "  --program PATH        the ridgemark binary the desks call (its reader libraries beside it)\n"
    "  --server-script PATH  scripts/firebird-test-server.sh, which starts and restarts the server\n"
    "  --minutes N           how long the desks work, shared out among the accesses (default 2)\n"
    "  --seed S              the seed of every random choice (default 1)\n"
    "  --work FOLDER         made afresh for the soak's files (default /tmp/ridgemark-soak)\n"
    "  --access A            server, embedded or both (default both)\n"
    "  --desks N             desks working at once (default 6)\n"
    "  --clients N           clients in the register (default 3000)\n"
    "  --port N              the loopback server's port (the first free one from N); by default\n"
    "                        a port the system says is free when the server starts\n"
    "  --run-bound SECONDS   a run still going after this long hangs (default 120)\n"
    "  --keep                keep every run's files, not only those of a violation\n"
    "  --embedded-signals    kill and terminate embedded desks too: a process that ends while it\n"
    "                        holds the engine's shared lock table stops every other one\n"
    "  --failing-platform    every run of the last desk, whose X display does not answer, asks for\n"
    "                        the xcb Qt platform by name, which cannot start there (by default\n"
    "                        about half its runs do)\n"
    "  --no-put-back         through the server, never put the register's file back from a copy\n"
    "                        (the other changes of the register stay)\n"
    "Exit status: 0 no violation, 1 violations, 2 bad words or the soak itself failed (its\n"
    "failure is counted as a violation, or the last line says the soak did not run).\n";

// Returns the exit status, so that a caller in main can refuse and leave in one statement. The
// text goes to stderr, away from the report on stdout.
int badWords(const std::string& what)
{
    std::cerr << "ridgemark-soak: " << what << "\n\n" << kUsage;
    return 2;
}

// Succeeds only when the number uses up the whole text: "12" passes, while "12x" stops at the x
// and fails. Empty text, a leading space or plus sign and a number too large for the type fail
// too. A failed parse may already have changed the value, as "12x" does, so callers must not go on
// with it.
template <class Number>
bool parse(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv)
{
    holdStopSignals();
    SoakOptions options;
    options.work = "/tmp/ridgemark-soak";
    // The link leads to the running binary wherever it was started from, so the tools are looked
    // for beside it and need no option.
    options.tools = fs::canonical("/proc/self/exe").parent_path();
    for (int index = 1; index < argc; ++index) {
        const std::string_view word = argv[index];
        if (word == "--help" || word == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (word == "--keep") {
            options.keep = true;
            continue;
        }
        if (word == "--embedded-signals") {
            options.embeddedSignals = true;
            continue;
        }
        if (word == "--failing-platform") {
            options.failingPlatform = true;
            continue;
        }
        if (word == "--no-put-back") {
            options.putBack = false;
            continue;
        }
        // The words that stand alone have already gone on to the next round, so whatever gets here
        // must be followed by a value.
        if (index + 1 >= argc)
            return badWords(std::string(word) + " needs a value");
        // Steps past the value too, or the next round would read it as an option.
        const std::string_view value = argv[++index];
        if (word == "--program") {
            // Made absolute against the folder the soak was started in, so the path still holds
            // for anything that runs in another folder.
            options.program = fs::absolute(value);
        } else if (word == "--server-script") {
            options.serverScript = fs::absolute(value);
        } else if (word == "--work") {
            options.work = fs::absolute(value);
        } else if (word == "--minutes") {
            if (!parse(value, options.minutes) || options.minutes <= 0)
                return badWords("--minutes takes a number above 0, not \"" + std::string(value) + "\"");
        } else if (word == "--seed") {
            if (!parse(value, options.seed))
                return badWords("--seed takes a whole number, not \"" + std::string(value) + "\"");
        } else if (word == "--desks") {
            if (!parse(value, options.desks) || options.desks < 2 || options.desks > 64)
                return badWords("--desks takes a whole number from 2 to 64");
        } else if (word == "--clients") {
            if (!parse(value, options.clients) || options.clients < 500)
                return badWords("--clients takes a whole number from 500 up");
            // Keeps the finger counts in proportion to the clients: 3000 gives 1200 and 150, the
            // same as the defaults, and 500 gives 200 and 25. Change the defaults and this rule
            // together.
            options.readerFingers = options.clients * 2 / 5;
            options.sharedFingers = options.readerFingers / 8;
        } else if (word == "--port") {
            // A 0 is refused here, so a port chosen by the system is had only by leaving the
            // option out.
            if (!parse(value, options.port) || options.port < 1024 || options.port > 65000)
                return badWords("--port takes a port from 1024 to 65000");
        } else if (word == "--run-bound") {
            int seconds = 0;
            if (!parse(value, seconds) || seconds < 30)
                return badWords("--run-bound takes a number of seconds from 30 up");
            options.runBound = std::chrono::seconds(seconds);
        } else if (word == "--access") {
            // The list is replaced, not added to, so the last --access given wins.
            if (value == "both")
                options.accesses = {"server", "embedded"};
            else if (value == "server" || value == "embedded")
                options.accesses = {std::string(value)};
            else
                return badWords("--access is server, embedded or both");
        } else {
            return badWords("unknown word \"" + std::string(word) + "\"");
        }
    }
    if (options.program.empty() || ::access(options.program.c_str(), X_OK) != 0)
        return badWords("--program must name the ridgemark binary");
    if (options.serverScript.empty() || !fs::exists(options.serverScript))
        return badWords("--server-script must name scripts/firebird-test-server.sh");
    // Must come before runSoak, which makes the folder afresh.
    if (!workFolderIsFree(options.work)) {
        std::cerr << "ridgemark-soak: --work " << options.work << " is neither new, nor empty, nor a folder an "
                  << "earlier soak made; it is left as it is\n";
        return 2;
    }
    SoakResult result;
    try {
        result = runSoak(options);
    } catch (const std::exception& error) {
        // Takes the place of the "violations: N" line, so whoever reads the last line can tell
        // that there was no verdict.
        std::cout << "the soak did not run: " << error.what() << std::endl;
        return 2;
    }
    // Asked before the count, because a failure is also counted as a violation and would otherwise
    // end with 1.
    if (result.failed)
        return 2;
    // The count itself is no use as a status: only its low eight bits reach the parent, so 256
    // violations would look like 0.
    return result.violations == 0 ? 0 : 1;
}
