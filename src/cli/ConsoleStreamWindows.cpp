// The standard console on Windows. A console window shows wide characters whatever its code
// page, so text goes to it through WriteConsoleW; a file or a pipe gets UTF-8. Ctrl-C,
// Ctrl-Break and closing the console arrive as console control events on a thread of their own.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <csignal>

#include "cli/ConsoleStream.h"

namespace {

std::atomic<void (*)(int)> gHandler{nullptr};

HANDLE consoleOf(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return nullptr;
  // The progress line rewrites itself with an escape sequence, which the console reads only in
  // this mode (Windows 10 and later; older consoles show it as it is).
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return handle;
}

BOOL WINAPI onControl(DWORD event) {
  void (*handler)(int) = gHandler.load();
  if (!handler) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      handler(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this returns: the command is cancelled and this
      // thread waits while the program removes the partial file and exits with 130 (Windows
      // allows a few seconds for that).
      handler(SIGINT);
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

namespace console {

bool isTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

bool write(std::FILE* stream, const QString& text, QString* error) {
  std::fflush(stream);
  if (HANDLE handle = consoleOf(stream)) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    auto left = static_cast<DWORD>(text.size());
    while (left > 0) {
      DWORD written = 0;
      if (!::WriteConsoleW(handle, wide, left, &written, nullptr) || written == 0) {
        if (error) *error = QStringLiteral("The console refused the text.");
        return false;
      }
      wide += written;
      left -= written;
    }
    return true;
  }
  // Binary: lines end in a line feed alone, byte for byte what the program writes elsewhere.
  static const bool binary = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    return true;
  }();
  (void)binary;
  return writeBytes(stream, text.toUtf8(), error);
}

void onInterrupt(void (*handler)(int)) {
  gHandler.store(handler);
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace console
