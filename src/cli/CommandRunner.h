// Runs one command against the device: waits for the connection, runs the device layer's
// operations, writes the files, prints results and messages, and returns the exit status.
#pragma once

#include "cli/CommandLine.h"
#include "cli/Commands.h"

class Console;

namespace exitstatus {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
inline constexpr int kNoDevice = 3;
}  // namespace exitstatus

// Needs an application object (QCoreApplication is enough: no display).
int runCommand(const Options& options, const Command& command, Console& console);
