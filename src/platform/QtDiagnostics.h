#pragma once

namespace ridgemark::platform {

// Keeps Qt's own warnings and notes (about runtime folders, fonts, platform plugins ...) off
// the error stream, which then carries the program's messages only; a fatal error of Qt still
// ends the program with its text.
void keepQtDiagnosticsOffTheErrorStream();

}  // namespace ridgemark::platform
