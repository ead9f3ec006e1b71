/*
 * Puts result lines on standard output, and messages, questions and progress on standard error,
 * with their text passed to console::write. The line-writing methods call progress() with an empty
 * text first, so a half-drawn progress line is erased before other text appears. progressShown_
 * carries that state between calls.
 */
#include "cli/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/ConsoleStream.h"

bool console::writeBytes(std::FILE* stream, const QByteArray& bytes, QString* error) {
  // Cleared so that a failure cannot report the errno of some earlier call; if nothing sets it,
  // EIO stands in.
  errno = 0;
  const std::size_t n =
      std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  // fwrite may only fill the buffer, so a full disk can first show in fflush.
  const bool ok = std::fflush(stream) == 0 && n == static_cast<std::size_t>(bytes.size());
  if (!ok && error) *error = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
  if (!ok) std::clearerr(stream);
  return ok;
}

namespace {
// Writes the whole text; false with the reason when the stream refuses it (a full disk, a closed
// pipe).
bool write(std::FILE* stream, const QString& text, QString* error = nullptr) {
  return console::write(stream, text, error);
}

QString hex(char16_t u, int digits) {
  return QString::number(u, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}
}  // namespace

QString visibleControls(const QString& text, bool keepLayout) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (keepLayout && (u == u'\t' || u == u'\n')) {
      shown += c;
    } else if (u < 0x20 || u == 0x7f) {
      shown += QStringLiteral("\\x") + hex(u, 2);
    } else if (u >= 0x80 && u <= 0x9f) {
      shown += QStringLiteral("\\u") + hex(u, 4);
    } else {
      shown += c;
    }
  }
  return shown;
}

StandardConsole::StandardConsole()
    : inputTerminal_(console::isTerminal(stdin)), errorTerminal_(console::isTerminal(stderr)) {}

bool StandardConsole::out(const QString& line) {
  progress(QString());
  return write(stdout, visibleControls(line, true) + QLatin1Char('\n'), &outError_);
}

void StandardConsole::err(const QString& line) {
  progress(QString());
  write(stderr, visibleControls(line, true) + QLatin1Char('\n'));
}

bool StandardConsole::ask(const QString& question) {
  progress(QString());
  write(stderr, question + QStringLiteral(" [y/N] "));
  char answer[64] = {};
  // End of input counts as No.
  if (!std::fgets(answer, sizeof answer, stdin)) {
    write(stderr, QStringLiteral("\n"));
    return false;
  }
  return answer[0] == 'y' || answer[0] == 'Y' || answer[0] == 'j' || answer[0] == 'J';
}

void StandardConsole::progress(const QString& line) {
  if (!errorTerminal_) return;
  // With no line shown there is nothing to erase, so ordinary output sends no escape sequence.
  if (line.isEmpty() && !progressShown_) return;
  // Back to the line's start, the text, and the rest of the line erased.
  write(stderr, QStringLiteral("\r") + visibleControls(line) + QStringLiteral("\x1b[K"));
  progressShown_ = !line.isEmpty();
}
