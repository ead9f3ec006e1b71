/*
 * Carries one command from its first checks to its exit status. run refuses what can be refused
 * without a device, then connects and identifies the device, then calls the command's own method.
 * The device's answers are left in sync_, which info and flash read, so these may run only after
 * reachDevice has returned kDone. Device operations go through perform, which shows progress and
 * makes the operation known to the interrupt handling; ended and saved turn the result into a
 * status. A failed write to standard output is kept in outputError_ and looked at when the command
 * is over.
 */
#include "cli/CommandRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <functional>
#include <memory>

#include "cli/CommandSession.h"
#include "cli/Console.h"
#include "cli/JsonText.h"
#include "cli/OperationDeadline.h"
#include "cli/ProgressLine.h"
#include "device/DeviceSession.h"
#include "device/RecordingOperations.h"
#include "device/RecordingOutput.h"
#include "device/ScanOperation.h"
#include "device/SlotOperations.h"
#include "device/StreamFile.h"
#include "device/Synchronisation.h"
#include "device/UploadOperation.h"
#include "display/ScanGeometry.h"
#include "link/DeviceAddress.h"
#include "link/Wire.h"

using namespace exitstatus;

QImage displayImage() {
  QImage image(display::kImageWidth, display::kImageHeight, QImage::Format_RGB888);
  // A new QImage has uninitialised pixels, so parts that are not drawn later would show random
  // colours.
  image.fill(Qt::white);
  return image;
}

// Options and console are kept as references, so both must outlive the session.
CommandSession::CommandSession(const Options& options, Console& console)
    : options_(options),
      console_(console),
      session_(options.link, DeviceSession::Placement::CallerThread) {}

// Defined here because the header only declares Synchronisation, and the unique_ptr needs the full
// type to delete it.
CommandSession::~CommandSession() = default;

int CommandSession::run(const Command& command) {
  const int checked = checkBeforeConnecting(command);
  // In the stages before the command itself kDone means "go on"; another value is the final
  // status.
  if (checked != kDone) return checked;
  const int reached = reachDevice();
  if (reached != kDone) return reached;
  const int status = runReached(command);
  // Lost output turns even a successful command into a failed one, so a script does not take a cut
  // result for a whole one. After an interrupt the status stays as it is.
  if (outputError_.isEmpty() || interruption::happened()) return status;
  console_.err(
      QStringLiteral("The result could not be written to standard output: %1").arg(outputError_));
  return kFailed;
}

int CommandSession::runReached(const Command& command) {
  switch (command.kind) {
    case Command::Kind::Info:
      return info(command);
    case Command::Kind::Screenshot:
      return screenshot(command);
    case Command::Kind::Recordings:
      return recordings(command);
    case Command::Kind::Copy:
      return copy(command);
    case Command::Kind::Flash:
      return flash(command);
    case Command::Kind::SlotsRead:
      return slotsRead(command);
    case Command::Kind::SlotsWrite:
      return slotsWrite(command);
    case Command::Kind::SlotsClear:
      return slotsClear(command);
  }
  return kFailed;
}

QString CommandSession::address() const {
  return QString::fromStdString(deviceAddressText(options_.link.host, options_.link.port));
}

// Waits until the link is up or the deadline has passed; true when it is up.
bool CommandSession::waitForLink(const QDeadlineTimer& deadline) {
  if (!session_.connected()) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so the connection ends with it and the lambda cannot use a
    // loop that is gone.
    QObject::connect(&session_, &DeviceSession::linkChanged, &loop, [&](bool up) {
      if (up) loop.quit();
    });
    // An expired deadline gives 0 here, and the timer then fires as soon as the loop runs. The
    // deadline must be a finite one: a deadline without end reports -1.
    timer.start(static_cast<int>(deadline.remainingTime()));
    // Asked again now that the signal is connected. If the link had come up just before, no
    // further signal need follow and the loop would wait out the full time.
    if (!session_.connected()) loop.exec();
  }
  // Either the link or the timer may have ended the loop, so the link's state decides.
  return session_.connected();
}

// A device is there when it has answered the probe and identified itself within the connect
// time-out: one that accepts the connection and stays silent, or closes it, is none. Returns
// kDone with sync_ holding the answers, or the status to end with.
int CommandSession::reachDevice() {
  const int timeoutMs = options_.connectTimeoutSeconds * 1000;
  const QDeadlineTimer deadline(timeoutMs);
  // The same end as deadline, in the clock that OperationDeadline takes. Both cover all attempts
  // together, not each one anew.
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  session_.open();
  bool accepted = false;
  // With 10 s allowed, a device that accepts after 2 s and closes the connection after 3 s leaves
  // about 7 s for the next wait.
  while (!deadline.hasExpired() && waitForLink(deadline)) {
    accepted = true;
    // Each attempt gets a new object, so answers from a broken connection do not mix with those of
    // the next.
    sync_ = std::make_unique<Synchronisation>();
    Outcome outcome;
    {
      // The inner block ends the limit before the next pass replaces the object it refers to.
      const OperationDeadline limit(*sync_, due);
      outcome = perform(*sync_, ProgressView{});
    }
    // Asked before success, so a Ctrl-C during the identification ends the run even when the
    // answers are complete.
    if (interruption::happened()) return interruption::exitStatus();
    if (outcome.success()) return kDone;
    // A silent device or a closed connection: a fresh connection is tried until the deadline.
    if (outcome.ending != Outcome::Ending::TimedOut && outcome.ending != Outcome::Ending::LinkLost)
      return ended(outcome);
  }
  // The two messages separate a device that was never reached from one that took the connection
  // without giving a usable answer.
  if (accepted) {
    console_.err(QStringLiteral("No device answered at %1 within %2 s: it accepted the "
                                "connection but did not identify itself.")
                     .arg(address())
                     .arg(options_.connectTimeoutSeconds));
  } else {
    console_.err(QStringLiteral("No device reachable at %1 within %2 s: join the device's "
                                "Wi-Fi access point, or give --device.")
                     .arg(address())
                     .arg(options_.connectTimeoutSeconds));
  }
  return kNoDevice;
}

// Runs the operation with progress on a terminal.
Outcome CommandSession::perform(DeviceOperation& operation, const ProgressView& view) {
  QElapsedTimer clock;
  clock.start();
  const bool show = console_.showsProgress() && !options_.quiet;
  QMetaObject::Connection shown;
  if (show) {
    // The lambda refers to view and clock, which are gone after this call, while the operation
    // belongs to the caller and lives on. That is why the connection is cut before returning.
    shown = QObject::connect(&operation, &DeviceOperation::progressed, &operation,
                             [&](const Progress& p) {
                               console_.progress(progressLine(p, view, clock.elapsed() / 1000.0));
                             });
  }
  // Watched only while it runs: the pointer is taken back at once, so an interrupt that comes
  // later does not reach a finished or destroyed operation.
  interruption::watch(&operation);
  const Outcome outcome = session_.run(operation);
  interruption::watch(nullptr);
  QObject::disconnect(shown);
  if (show) console_.progress(QString());
  return outcome;
}

// A result line on standard output; the first failure to write one is remembered.
void CommandSession::result(const QString& line) {
  if (!console_.out(line) && outputError_.isEmpty()) {
    outputError_ = console_.outError();
    if (outputError_.isEmpty()) outputError_ = QStringLiteral("write error");
  }
}

// The status an operation's end gives; a failure's text goes to standard error.
int CommandSession::ended(const Outcome& outcome) {
  // An interrupt outranks success and failure alike. The outcome's text is then not printed, so
  // callers that have something to say about an interrupted operation must do so themselves.
  if (interruption::happened()) return interruption::exitStatus();
  if (outcome.success()) return kDone;
  console_.err(outcome.text.isEmpty() ? QStringLiteral("The operation was cancelled.")
                                      : outcome.text);
  return kFailed;
}

// Messages go to standard error, which keeps standard output to result lines that a script can
// read.
void CommandSession::note(const QString& text) {
  if (!options_.quiet && !text.isEmpty()) console_.err(text);
}

// A question the window would ask: on a terminal it is asked, else only --yes answers it. A
// question not answered Yes ends the command with notDone, what it did not do.
bool CommandSession::confirmed(const QString& question, bool yes, const QString& notDone) {
  // The option answers in advance, so the question is not even shown, on a terminal or elsewhere.
  if (yes) return true;
  if (console_.canAsk()) {
    if (console_.ask(question)) return true;
  } else {
    console_.err(question);
    console_.err(
        QStringLiteral("Refused: there is no terminal to answer this question; give "
                       "--yes to answer Yes."));
  }
  // Reached after a No as well as without a terminal. An interrupt at the question is reported by
  // its status alone, which declined picks.
  if (!interruption::happened()) console_.err(notDone);
  return false;
}

int CommandSession::declined() {
  return interruption::happened() ? interruption::exitStatus() : kFailed;
}

int CommandSession::checkBeforeConnecting(const Command& c) {
  // Found out now, a wrong file name costs no wait for the device.
  if (c.kind == Command::Kind::Flash && !QFileInfo::exists(c.file)) {
    console_.err(
        QStringLiteral("The file \"%1\" does not exist.").arg(QDir::toNativeSeparators(c.file)));
    return kFailed;
  }
  // No folder given means the current one, which needs no check.
  if (c.kind != Command::Kind::Copy || c.folder.isEmpty()) return kDone;
  const QString shown = QDir::toNativeSeparators(c.folder);
  if (QFileInfo(c.folder).isFile()) {
    console_.err(QStringLiteral("\"%1\" is a file, not a folder.").arg(shown));
    return kFailed;
  }
  if (QFileInfo(c.folder).isDir()) return kDone;
  if (!c.makeFolder) {
    console_.err(
        QStringLiteral("The folder \"%1\" does not exist: create it, or give --mkdir.").arg(shown));
    return kFailed;
  }
  // Makes missing parents too. It happens before connecting, so the new folder stays even when no
  // device is found afterwards.
  if (!QDir().mkpath(c.folder)) {
    console_.err(QStringLiteral("The folder \"%1\" could not be created.").arg(shown));
    return kFailed;
  }
  return kDone;
}

int CommandSession::info(const Command& c) {
  if (sync_->identificationText().isEmpty()) {
    console_.err(QStringLiteral("The device did not identify itself (it answered %1).")
                     .arg(sync_->answer()));
    return kFailed;
  }
  if (c.json) {
    // The pattern puts no quotes around %1, so jsonString has to deliver the complete JSON string
    // with its quotes.
    result(QStringLiteral("{\"identification\": %1}").arg(jsonString(sync_->identificationText())));
  } else {
    result(visibleControls(sync_->identificationText()));
  }
  return kDone;
}

int CommandSession::screenshot(const Command& c) {
  ScanOperation scan(c.area, displayImage());
  const Outcome outcome = perform(scan, ProgressView{static_cast<double>(c.area.height)});
  if (!outcome.success()) return ended(outcome);
  // The image has a border around the screen, and the cut leaves it out: an area of 200 x 100
  // gives a file of exactly 200 x 100 pixels. This relies on the scan drawing the area's first
  // pixel at the border offset, whatever its X and Y.
  const QImage picture =
      scan.image().copy(display::kBorder, display::kBorder, c.area.width, c.area.height);
  // parseCommand lets only .png and .bmp through, in either case of letters, so what is not PNG
  // here is BMP.
  const char* format = c.file.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
  return saved(c.file, bitmapNotSavedText,
               [&](QString* reason) { return saveImageToFile(picture, c.file, format, reason); });
}

// Saves a result file through save (whole or not at all, a Ctrl-C waiting for it) and names it
// on standard output, or says why not with failure's text.
int CommandSession::saved(const QString& file,
                          QString (*failure)(const QString& file, const QString& reason),
                          const std::function<bool(QString* reason)>& save) {
  QString reason;
  bool ok = false;
  {
    // The guard covers the saving alone and ends with the block, before anything is printed.
    interruption::SaveGuard guard;
    ok = save(&reason);
  }
  if (!ok) {
    console_.err(failure(QDir::toNativeSeparators(file), reason));
    return kFailed;
  }
  result(QDir::toNativeSeparators(file));
  // A Ctrl-C during the save does not undo it: the finished file is still named, but the status
  // tells of the interrupt.
  return interruption::happened() ? interruption::exitStatus() : kDone;
}

int CommandSession::flash(const Command& c) {
  if (!sync_->runsSoftware() && !sync_->runsFactoryImage()) {
    console_.err(QStringLiteral("The device does not take an upload now (it answered %1).")
                     .arg(sync_->answer()));
    return kFailed;
  }
  const UploadPlan plan = planUpload(c.file, c.file, !c.lan, sync_->identificationText());
  if (!plan.error.isEmpty()) {
    console_.err(plan.error);
    return kFailed;
  }
  // The questions come one by one, and the first one not answered Yes stops the command before
  // anything has been sent.
  for (const QString& question : plan.questions) {
    if (!confirmed(question, c.yes, QStringLiteral("Nothing was uploaded."))) return declined();
  }
  UploadOperation upload(plan.kind, plan.contents, plan.name);
  const Outcome outcome = perform(upload, ProgressView{1, true});
  if (outcome.success()) note(outcome.text);
  // ended stays silent after an interrupt, so the state the device may be left in has to be told
  // here.
  if (!outcome.success() && interruption::happened()) {
    console_.err(
        QStringLiteral("The upload was interrupted: the device may have no working "
                       "software; flash it again"));
  }
  return ended(outcome);
}

int CommandSession::slotsRead(const Command& c) {
  SlotReadOperation read;
  const Outcome outcome = perform(read, ProgressView{double{wire::kSlotRecordSize}, false, false});
  // Returning before the save leaves an existing file untouched when the read did not complete.
  if (!outcome.success()) return ended(outcome);
  const QByteArray bytes(reinterpret_cast<const char*>(read.table().data()),
                         static_cast<qsizetype>(read.table().size()));
  return saved(c.file, memoryFileNotWrittenText,
               [&](QString* reason) { return saveBytesToFile(bytes, c.file, reason); });
}

// A slot write or clear: an interrupted one says which slot it reached, as a failed one does.
int CommandSession::writeSlots(SlotWriteOperation& write, const QString& verb,
                               const QString& done) {
  const Outcome outcome = perform(write, ProgressView{double{wire::kSlotRecordSize}, false, false});
  // A slot number of 0 means there is no slot to name. An ordinary failure is not handled here
  // because ended prints its text.
  if (!outcome.success() && interruption::happened() && write.stoppedAt() > 0)
    console_.err(slotStoppedText(write.stoppedAt(), verb));
  // When Ctrl-C arrives just as the write succeeds, the success message is left out, in line with
  // the interrupt status that ended returns.
  if (outcome.success() && !interruption::happened()) note(done);
  return ended(outcome);
}

int CommandSession::slotsWrite(const Command& c) {
  recorder::FileStream table;
  QString message;
  // Only the slot table's bytes are read: the rest of a larger file is never sent.
  if (!loadMemoryFile(c.file, table, &message, MemoryFileRead::SlotTable)) {
    console_.err(message);
    return kFailed;
  }
  // A full table is sent without asking; only a shorter one reaches the question, and a refusal
  // leaves before the write operation exists.
  if (table.size() < wire::kSlotTableSize &&
      !confirmed(shortTableQuestion(table.size()), c.yes,
                 QStringLiteral("Nothing was written into the ZAQ74.")))
    return declined();
  SlotWriteOperation write(table.toVector());
  return writeSlots(write, QStringLiteral("written"),
                    QStringLiteral("The memory slots were written into the ZAQ74 from \"%1\".")
                        .arg(QDir::toNativeSeparators(c.file)));
}

int CommandSession::slotsClear(const Command& c) {
  // Clearing has no file to check, so it asks in every case unless --yes was given.
  if (!confirmed(slotClearQuestion(), c.yes, QStringLiteral("Nothing was cleared.")))
    return declined();
  SlotClearOperation clear;
  return writeSlots(clear, QStringLiteral("cleared"),
                    QStringLiteral("All memory slots in the ZAQ74 were cleared."));
}

int runCommand(const Options& options, const Command& command, Console& console) {
  CommandSession session(options, console);
  return session.run(command);
}
