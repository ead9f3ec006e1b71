// zaqsim's stop on Windows: a console control event sets an event that the main thread waits for.
#include <windows.h>

#include "StopSignal.h"

namespace sim {

namespace {
HANDLE stopEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI onControl(DWORD) {
  ::SetEvent(stopEvent());
  return TRUE;
}
}  // namespace

void holdStopRequests() {
  stopEvent();
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

void waitForStop() { ::WaitForSingleObject(stopEvent(), INFINITE); }

}  // namespace sim
