// The platform's part of the standard console: whether a stream is a terminal, how text reaches
// it, and how Ctrl-C reaches the program.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace console {
bool isTerminal(std::FILE* stream);
// Writes the text whole and flushes it: the user's characters on a terminal, UTF-8 in a file or
// a pipe. False, with the reason in error, when the stream refuses it (a full disk, a closed
// pipe).
bool write(std::FILE* stream, const QString& text, QString* error = nullptr);
// The bytes, whole and flushed, to a file or a pipe; write()'s part that both systems share.
bool writeBytes(std::FILE* stream, const QByteArray& bytes, QString* error);
// Calls handler(SIGINT) on Ctrl-C; on Windows also on Ctrl-Break and when the console window is
// closed (or the user logs off), which then waits for the command to end as Windows allows.
void onInterrupt(void (*handler)(int));
}  // namespace console
