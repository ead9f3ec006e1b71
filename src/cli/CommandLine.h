#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "cli/Program.h"
#include "link/LinkSettings.h"

// What the command line asks for. Without --device the link keeps the form's address.
struct Options {
  LinkSettings link;
  bool allPages = false;
  // A command word and what follows it: the program runs without a window.
  QStringList command;
  bool quiet = false;              // no progress, no success messages
  int connectTimeoutSeconds = 10;  // how long a command waits for the device
};

// The outcome of reading the command line: either options to run with, or an exit status with
// the text to print first (help and version on stdout, one error line on stderr).
struct ParsedCommandLine {
  Options options;
  std::optional<int> exitStatus;
  QString out;
  QString err;
};

// args[0] is the program itself, as in argv. Needs no application object, so main can read the
// command line before it opens a display.
ParsedCommandLine parseCommandLine(const QStringList& args);
