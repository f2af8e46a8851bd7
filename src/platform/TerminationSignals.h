#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ridgemark::platform {

// How a batch run ends on SIGTERM, SIGINT and SIGHUP: at once, whatever it is doing
// (waiting for a finger, opening the database, scanning), and never half-way through
// writing a file or committing a row.
//
// The signals are blocked in every thread of the process and taken by a watcher thread of
// its own, so no library's handler ever runs (the Firebird client installs some that shut
// its engine down under the program's feet). On a signal the watcher waits until no
// uninterruptible section is running, keeps new ones from starting, and calls the handler,
// which ends the process.
//
// The process's signals are one for the whole process; so is this: at most one watcher.
class TerminationSignals {
public:
    using Handler = std::function<void(int signal)>;

    // Blocks the three signals in the calling thread and in every thread it starts from now
    // on. Call it first thing, before any library starts a thread.
    static void blockInThisThread();

    // Starts watching; the handler runs on the watcher thread and is meant to end the
    // process (should it return, sections run again and the watching goes on).
    explicit TerminationSignals(Handler handler);
    // Stops watching; a signal that comes later stays pending until the process ends.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The name of a termination signal, for reports ("SIGTERM").
    static const char* nameOf(int signal);

private:
    struct Watcher;
    std::unique_ptr<Watcher> watcher_;
};

// A write to a pipe whose reader has gone (an error stream nobody reads any more) fails
// with an error instead of ending the process with SIGPIPE: a batch run's outcome never
// depends on whether anyone still reads its messages.
void ignoreBrokenPipes();

// Work that a termination signal must not cut in two (writing a file under a temporary name
// and renaming it; committing a row): while a section lives, a signal waits for its end.
// Sections may nest on one thread.
//
// A section whose work waits for someone else (a commit waits for the database server) may
// be bounded: a signal waits for it only so long, and then its overrun handler runs on the
// watcher's thread while the section is still under way. The handler is meant to end the
// process; it must not start a section of its own.
class UninterruptibleSection {
public:
    using Overrun = std::function<void(int signal)>;

    UninterruptibleSection();
    UninterruptibleSection(std::chrono::milliseconds bound, Overrun overrun);
    ~UninterruptibleSection();
    UninterruptibleSection(const UninterruptibleSection&) = delete;
    UninterruptibleSection& operator=(const UninterruptibleSection&) = delete;

    struct Bound {
        std::chrono::milliseconds wait;
        Overrun overrun;
        const Bound* enclosing = nullptr;
    };

private:
    std::optional<Bound> bound_;
};

}  // namespace ridgemark::platform
