// How zaqsim is told to stop: SIGINT or SIGTERM on Unix, a console control event (Ctrl-C,
// Ctrl-Break, the console closing) on Windows.
#pragma once

namespace sim {
// Call before any other thread starts, so that only waitForStop() hears the request.
void holdStopRequests();
void waitForStop();
}  // namespace sim
