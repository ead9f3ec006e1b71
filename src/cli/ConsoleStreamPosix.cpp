// The standard console on Unix: text in the locale's encoding (UTF-8 for Qt 6), Ctrl-C as SIGINT.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/ConsoleStream.h"

namespace console {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

bool write(std::FILE* stream, const QString& text, QString* error) {
  const QByteArray bytes = text.toLocal8Bit();
  errno = 0;
  const std::size_t n =
      std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  const bool ok = std::fflush(stream) == 0 && n == static_cast<std::size_t>(bytes.size());
  if (!ok && error) *error = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
  if (!ok) std::clearerr(stream);
  return ok;
}

void onInterrupt(void (*handler)(int)) { std::signal(SIGINT, handler); }

}  // namespace console
