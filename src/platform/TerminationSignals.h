#pragma once

#include <functional>
#include <memory>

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

// Work that a termination signal must not cut in two (writing a file under a temporary name
// and renaming it; committing a row): while a section lives, a signal waits for its end.
// Sections may nest on one thread.
class UninterruptibleSection {
public:
    UninterruptibleSection();
    ~UninterruptibleSection();
    UninterruptibleSection(const UninterruptibleSection&) = delete;
    UninterruptibleSection& operator=(const UninterruptibleSection&) = delete;
};

}  // namespace ridgemark::platform
