// The command words and their arguments: what a command asks for, or why it cannot run.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "device/ScanOperation.h"

struct Command {
  enum class Kind { Info, Screenshot, Recordings, Copy, Flash, SlotsRead, SlotsWrite, SlotsClear };
  Kind kind = Kind::Info;
  QString file;                   // screenshot, flash, slots read / write
  ScanArea area{0, 0, 800, 480};  // screenshot --area
  QString folder;                 // copy --to (empty: the current folder)
  QList<int> rows;                // copy ROW...
  bool all = false;               // copy --all
  bool raw = false;               // copy --raw
  bool byName = false;            // copy --name-by name: files named after the recordings
  bool noClobber = false;         // copy --no-clobber: an existing file is kept
  bool makeFolder = false;        // copy --mkdir
  bool json = false;              // info, recordings --json
  bool lan = false;               // flash --lan
  bool yes = false;               // flash, slots write / clear: answer questions with Yes
};

// Either a command to run, or an exit status with what to print (help on stdout, one error line
// on stderr).
struct ParsedCommand {
  std::optional<Command> command;
  int exitStatus = 0;
  QString out;
  QString err;
};

bool isCommandWord(const QString& word);
// The command word closest to a mistyped one ("recordngs": "recordings"); empty when none is.
QString nearestCommandWord(const QString& word);
// words[0] is the command word.
ParsedCommand parseCommand(const QStringList& words);
// The list of commands for the program's --help.
QString commandsHelp();
