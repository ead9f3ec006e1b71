// The program's start on Windows: the wide command line, and no console window behind the
// window when Windows opened one for this program alone.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>

#include "app/Startup.h"

QStringList programArguments(int, char*[]) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  QStringList args;
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.append(QString::fromWCharArray(wide.get()[i]));
  return args;
}

void releaseOwnConsole() {
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) == 1) ::FreeConsole();
}
