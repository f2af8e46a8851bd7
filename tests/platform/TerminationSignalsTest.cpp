// Termination signals wait for the work that must not be cut in two.

#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

using namespace ridgemark::platform;
using namespace std::chrono_literals;

namespace {

// Polls each millisecond and gives up after ten seconds, so a signal that never arrives fails the
// test instead of hanging it.
bool waitFor(const std::atomic<int>& value, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (value != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return value == expected;
}

}  // namespace

TEST(TerminationSignals, ASignalWaitsForTheRunningSectionAndComesToTheHandlerOnItsOwnThread)
{
    std::atomic<int> handled{0};
    std::thread::id handlerThread;
    TerminationSignals watching([&](int signal) {
        // The thread id is a plain variable, so it must be written before the atomic store:
        // whoever sees the signal number in handled may then read the id.
        handlerThread = std::this_thread::get_id();
        handled = signal;
    });
    {
        UninterruptibleSection writing;
        ::kill(::getpid(), SIGTERM);
        // Gives a handler that was not held back time to run, without which the zero below would
        // prove little.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(handled, 0) << "the signal did not wait for the section";
    }
    ASSERT_TRUE(waitFor(handled, SIGTERM));
    EXPECT_NE(handlerThread, std::this_thread::get_id());

    // Each of the three, and the signals stay the watcher's.
    for (const int signal : {SIGINT, SIGHUP}) {
        handled = 0;
        ::kill(::getpid(), signal);
        EXPECT_TRUE(waitFor(handled, signal)) << TerminationSignals::nameOf(signal);
    }
}

TEST(TerminationSignals, OnlyOneWatcherAtATime)
{
    {
        TerminationSignals first([](int) {});
        // The second watcher is refused while the first lives; the end of the block frees the
        // place.
        EXPECT_THROW(TerminationSignals([](int) {}), std::logic_error);
    }
    EXPECT_NO_THROW(TerminationSignals([](int) {}));
}
