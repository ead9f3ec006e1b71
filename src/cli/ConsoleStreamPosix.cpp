// The standard console on Unix: text in the locale's encoding (UTF-8 for Qt 6), Ctrl-C as SIGINT.
#include <unistd.h>

#include <csignal>

#include "cli/ConsoleStream.h"

namespace console {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

void write(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}

void onInterrupt(void (*handler)(int)) { std::signal(SIGINT, handler); }

}  // namespace console
