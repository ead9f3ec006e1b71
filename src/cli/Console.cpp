#include "cli/Console.h"

#include <QtGlobal>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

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

void write(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}
}  // namespace

StandardConsole::StandardConsole()
    : inputTerminal_(isatty(fileno(stdin)) != 0), errorTerminal_(isatty(fileno(stderr)) != 0) {}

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
void install() { std::signal(SIGINT, onInterrupt); }
void watch(DeviceOperation* operation) { gOperation.store(operation); }
bool happened() { return gInterrupted.load(); }
SaveGuard::SaveGuard() { gSaving.fetch_add(1); }
SaveGuard::~SaveGuard() { gSaving.fetch_sub(1); }
}  // namespace interruption
