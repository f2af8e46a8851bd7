#pragma once

#include "platform/MessagesChoice.h"

#include <ostream>

namespace ridgemark::shell {

// `ridgemark --check`: walks every step that a job takes before it asks for a finger, as the
// job takes it, and a few more, from the folder the office system runs the program in, and
// prints one line a step: what it checked, "ok" or what is wrong, and for what is wrong the
// fix (the context line a job gives, and the troubleshooting row by its message). It goes on
// after a failure wherever the next step can still be judged. It changes nothing: no row, no
// answer file, no bitmap, no folder, no copy; it never prints the password. Returns the exit
// status: 0 when a job could run, 1 otherwise; the last line says which.
int runSelfCheck(char* program, const platform::MessagesChoice& messagesChoice, std::ostream& out);

}  // namespace ridgemark::shell
