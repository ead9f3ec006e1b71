// One command's run against the device (see runCommand): the connection, the operations with
// their progress, and what is printed. The recording commands live in RecordingCommands.cpp.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ProgressLine.h"
#include "device/DeviceSession.h"

class Console;
class DeviceOperation;
class QDeadlineTimer;
class SlotWriteOperation;
class Synchronisation;

// The display image a scan or a screen recording draws into: the device screen at the frame
// offset, as the window holds it.
QImage displayImage();

class CommandSession {
 public:
  CommandSession(const Options& options, Console& console);
  ~CommandSession();
  int run(const Command& command);

 private:
  // What can be refused before the device is reached: a missing file or folder.
  int checkBeforeConnecting(const Command& command);
  int runReached(const Command& command);
  QString address() const;
  // Waits until the link is up or the deadline has passed; true when it is up.
  bool waitForLink(const QDeadlineTimer& deadline);
  // A device is there when it has answered the probe and identified itself within the connect
  // time-out: one that accepts the connection and stays silent, or closes it, is none. Returns
  // kDone with sync_ holding the answers, or the status to end with.
  int reachDevice();
  // Runs the operation with progress on a terminal.
  Outcome perform(DeviceOperation& operation, const ProgressView& view);
  // A result line on standard output; the first failure to write one is remembered.
  void result(const QString& line);
  // The status an operation's end gives; a failure's text goes to standard error.
  int ended(const Outcome& outcome);
  // A success message (not with --quiet).
  void note(const QString& text);
  // A question the window would ask: on a terminal it is asked, else only --yes answers it. A
  // question not answered Yes ends the command with notDone, what it did not do.
  bool confirmed(const QString& question, bool yes, const QString& notDone);
  int declined();
  // Saves a result file through save (whole or not at all, a Ctrl-C waiting for it) and names it
  // on standard output, or says why not with failure's text.
  int saved(const QString& file, QString (*failure)(const QString& file, const QString& reason),
            const std::function<bool(QString* reason)>& save);

  int info(const Command& c);
  int screenshot(const Command& c);
  int flash(const Command& c);
  int slotsRead(const Command& c);
  // A slot write or clear: an interrupted one says which slot it reached, as a failed one does.
  int writeSlots(SlotWriteOperation& write, const QString& verb, const QString& done);
  int slotsWrite(const Command& c);
  int slotsClear(const Command& c);

  // RecordingCommands.cpp
  std::optional<QStringList> listRecordings(int* status);
  int recordings(const Command& c);
  int copy(const Command& c);
  // Copies one recording into the file named by stem; false when the run has to end (status).
  bool copyOne(const Command& c, int row, const QString& name, const QString& stem,
               const QString& subject, int* status);

  const Options& options_;
  Console& console_;
  DeviceSession session_;
  std::unique_ptr<Synchronisation> sync_;  // the device's answers as it was reached
  QString outputError_;                    // why a result line could not be written
};
