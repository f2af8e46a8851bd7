#pragma once

#include <sys/types.h>

namespace ridgemark::testing {

// A process stopped with SIGSTOP (a server that stops answering, a program caught at one
// moment) that goes on with SIGCONT when resumed, at the latest when the object goes.
class PausedProcess {
public:
    explicit PausedProcess(pid_t process);
    ~PausedProcess() { resume(); }
    PausedProcess(const PausedProcess&) = delete;
    PausedProcess& operator=(const PausedProcess&) = delete;

    void resume();

private:
    pid_t process_;
    bool paused_ = false;
};

}  // namespace ridgemark::testing
