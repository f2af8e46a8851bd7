#include "platform/TerminationSignals.h"

#include <atomic>
#include <signal.h>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <pthread.h>

namespace ridgemark::platform {

namespace {

// The process's own state of its signals: one lock that sections and the watcher share, and
// the innermost bounded section that runs (guarded by its own lock, which the watcher holds
// while it runs an overrun handler, so the section cannot go away under it).
std::recursive_timed_mutex& sectionLock()
{
    static std::recursive_timed_mutex lock;
    return lock;
}

std::mutex& boundLock()
{
    static std::mutex lock;
    return lock;
}

const UninterruptibleSection::Bound*& runningBound()
{
    static const UninterruptibleSection::Bound* bound = nullptr;
    return bound;
}

// How often a waiting signal looks whether a bounded section has run too long.
constexpr std::chrono::milliseconds kOverrunCheck{50};

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// A signal of the set that the watcher's own stop request sends it.
constexpr int kStopSignal = SIGHUP;

std::atomic<bool> watching{false};

}  // namespace

struct TerminationSignals::Watcher {
    Handler handler;
    std::atomic<bool> stopping{false};
    std::thread thread;

    void run()
    {
        const sigset_t set = terminationSet();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0)
                continue;
            if (stopping)
                return;
            // Waits for a running section to end and keeps new ones from starting while the
            // handler ends the process; a bounded section is waited for only so long.
            const auto signalled = std::chrono::steady_clock::now();
            std::unique_lock noSections(sectionLock(), std::defer_lock);
            while (!noSections.try_lock_for(kOverrunCheck)) {
                const std::lock_guard guard(boundLock());
                if (const auto* bound = runningBound();
                    bound && std::chrono::steady_clock::now() - signalled >= bound->wait)
                    bound->overrun(signal);
            }
            handler(signal);
        }
    }
};

void TerminationSignals::blockInThisThread()
{
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(Handler handler) : watcher_(std::make_unique<Watcher>())
{
    if (watching.exchange(true))
        throw std::logic_error("termination signals are already watched");
    blockInThisThread();
    watcher_->handler = std::move(handler);
    watcher_->thread = std::thread([watcher = watcher_.get()] { watcher->run(); });
}

TerminationSignals::~TerminationSignals()
{
    watcher_->stopping = true;
    pthread_kill(watcher_->thread.native_handle(), kStopSignal);
    watcher_->thread.join();
    watching = false;
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

const char* TerminationSignals::nameOf(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

UninterruptibleSection::UninterruptibleSection() { sectionLock().lock(); }

UninterruptibleSection::UninterruptibleSection(std::chrono::milliseconds bound, Overrun overrun)
    : bound_(Bound{bound, std::move(overrun)})
{
    sectionLock().lock();
    const std::lock_guard guard(boundLock());
    bound_->enclosing = runningBound();
    runningBound() = &*bound_;
}

UninterruptibleSection::~UninterruptibleSection()
{
    if (bound_) {
        const std::lock_guard guard(boundLock());
        runningBound() = bound_->enclosing;
    }
    sectionLock().unlock();
}

}  // namespace ridgemark::platform
