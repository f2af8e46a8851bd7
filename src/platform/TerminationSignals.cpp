#include "platform/TerminationSignals.h"

#include <atomic>
#include <signal.h>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <pthread.h>

namespace ridgemark::platform {

namespace {

// The process's own state of its signals: one lock that sections and the watcher share.
std::recursive_mutex& sectionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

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
            // handler ends the process.
            const std::lock_guard noSections(sectionLock());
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

UninterruptibleSection::~UninterruptibleSection() { sectionLock().unlock(); }

}  // namespace ridgemark::platform
