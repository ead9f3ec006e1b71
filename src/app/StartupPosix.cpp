// The program's start on Unix: arguments in the locale's encoding; a terminal is never the
// program's own.
#include "app/Startup.h"

QStringList programArguments(int argc, char* argv[]) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  return args;
}

void releaseOwnConsole() {}
