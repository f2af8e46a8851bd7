/*
 * Stops a process by signal and remembers whether that worked, so SIGCONT goes out at most once,
 * after a successful stop.
 */
#include "PausedProcess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace ridgemark::testing {

PausedProcess::PausedProcess(pid_t process) : process_(process)
{
    paused_ = ::kill(process_, SIGSTOP) == 0;
    if (!paused_)
        ADD_FAILURE() << "cannot pause process " << process_;
}

void PausedProcess::resume()
{
    if (paused_)
        ::kill(process_, SIGCONT);
    paused_ = false;
}

}  // namespace ridgemark::testing
