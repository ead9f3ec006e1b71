#include "cli/Console.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/ConsoleStream.h"
#include "device/DeviceOperation.h"

namespace {
std::atomic<DeviceOperation*> gOperation{nullptr};
std::atomic<bool> gInterrupted{false};
std::atomic<int> gSaving{0};

extern "C" void onInterrupt(int) {
  gInterrupted.store(true);
  if (DeviceOperation* operation = gOperation.load()) {
    operation->cancel();  // an atomic store: safe in a signal handler
    return;
  }
  if (gSaving.load() == 0) std::_Exit(130);
}

void write(std::FILE* stream, const QString& text) { console::write(stream, text); }
}  // namespace

StandardConsole::StandardConsole()
    : inputTerminal_(console::isTerminal(stdin)), errorTerminal_(console::isTerminal(stderr)) {}

void StandardConsole::out(const QString& line) {
  progress(QString());
  write(stdout, line + QLatin1Char('\n'));
}

void StandardConsole::err(const QString& line) {
  progress(QString());
  write(stderr, line + QLatin1Char('\n'));
}

bool StandardConsole::ask(const QString& question) {
  progress(QString());
  write(stderr, question + QStringLiteral(" [y/N] "));
  char answer[64] = {};
  if (!std::fgets(answer, sizeof answer, stdin)) {
    write(stderr, QStringLiteral("\n"));
    return false;
  }
  return answer[0] == 'y' || answer[0] == 'Y' || answer[0] == 'j' || answer[0] == 'J';
}

void StandardConsole::progress(const QString& line) {
  if (!errorTerminal_) return;
  if (line.isEmpty() && !progressShown_) return;
  // Back to the line's start, the text, and the rest of the line erased.
  write(stderr, QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
  progressShown_ = !line.isEmpty();
}

namespace interruption {
void install() { console::onInterrupt(onInterrupt); }
void watch(DeviceOperation* operation) { gOperation.store(operation); }
bool happened() { return gInterrupted.load(); }
SaveGuard::SaveGuard() { gSaving.fetch_add(1); }
SaveGuard::~SaveGuard() { gSaving.fetch_sub(1); }
}  // namespace interruption
