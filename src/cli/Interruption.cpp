// The signals that end the program: each cancels the running operation, so that what it was
// writing goes (a file system without anonymous temporary files keeps a named one otherwise).
#include <QtGlobal>
#include <atomic>
#include <csignal>
#include <cstdlib>

#include "cli/Console.h"
#include "cli/ConsoleStream.h"
#include "device/DeviceOperation.h"

namespace {
std::atomic<DeviceOperation*> gOperation{nullptr};
std::atomic<int> gSignal{0};
std::atomic<int> gSaving{0};

extern "C" void onSignal(int signal) {
  int none = 0;
  gSignal.compare_exchange_strong(none, signal);  // the first one names the status
  if (DeviceOperation* operation = gOperation.load()) {
    operation->cancel();  // an atomic store: safe in a signal handler
    return;
  }
  if (gSaving.load() == 0) std::_Exit(128 + gSignal.load());
}
}  // namespace

namespace interruption {
void install() {
  // Ctrl-C; on Windows also Ctrl-Break and the console window's close.
  console::onInterrupt(onSignal);
  std::signal(SIGTERM, onSignal);
#ifndef Q_OS_WIN
  std::signal(SIGHUP, onSignal);
  // A closed pipe on standard output is a write error the command reports, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}
void watch(DeviceOperation* operation) { gOperation.store(operation); }
bool happened() { return gSignal.load() != 0; }
int exitStatus() { return 128 + gSignal.load(); }
SaveGuard::SaveGuard() { gSaving.fetch_add(1); }
SaveGuard::~SaveGuard() { gSaving.fetch_sub(1); }
}  // namespace interruption
