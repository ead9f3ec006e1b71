// The standard console on Unix: text in the locale's encoding (UTF-8 for Qt 6), Ctrl-C as SIGINT.
#include <unistd.h>

#include <csignal>

#include "cli/ConsoleStream.h"

namespace console {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

bool write(std::FILE* stream, const QString& text, QString* error) {
  return writeBytes(stream, text.toLocal8Bit(), error);
}

void onInterrupt(void (*handler)(int)) { std::signal(SIGINT, handler); }

}  // namespace console
