#include "cli/CommandRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <functional>
#include <memory>

#include "cli/Console.h"
#include "device/DeviceSession.h"
#include "device/RecordingOperations.h"
#include "device/RecordingOutput.h"
#include "device/ScanOperation.h"
#include "device/SlotOperations.h"
#include "device/StreamFile.h"
#include "device/Synchronisation.h"
#include "device/UploadOperation.h"
#include "display/ScanGeometry.h"
#include "link/Wire.h"

namespace {

using namespace exitstatus;

QString sizeText(double bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes, 0, 'f', 0);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KiB").arg(bytes / 1024, 0, 'f', 1);
  return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024), 0, 'f', 1);
}

QString durationText(double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The display image a scan or a screen recording draws into: the device screen at the frame
// offset, as the window holds it.
QImage displayImage() {
  QImage image(display::kImageWidth, display::kImageHeight, QImage::Format_RGB888);
  image.fill(Qt::white);
  return image;
}

class Runner {
 public:
  Runner(const Options& options, Console& console)
      : options_(options),
        console_(console),
        session_(options.link, DeviceSession::Placement::CallerThread) {}

  int run(const Command& command) {
    if (!reachDevice()) return kNoDevice;
    switch (command.kind) {
      case Command::Kind::Info:
        return info();
      case Command::Kind::Screenshot:
        return screenshot(command);
      case Command::Kind::Recordings:
        return recordings();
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

 private:
  QString address() const {
    const QString host = QString::fromStdString(options_.link.host);
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
           QLatin1Char(':') + QString::number(options_.link.port);
  }

  bool reachDevice() {
    session_.open();
    if (!session_.connected()) {
      QEventLoop loop;
      QTimer deadline;
      deadline.setSingleShot(true);
      QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
      QObject::connect(&session_, &DeviceSession::linkChanged, &loop, [&](bool up) {
        if (up) loop.quit();
      });
      deadline.start(options_.connectTimeoutSeconds * 1000);
      if (!session_.connected()) loop.exec();
    }
    if (session_.connected()) return true;
    console_.err(QStringLiteral("No device reachable at %1 within %2 s: join the device's Wi-Fi "
                                "access point, or give --device.")
                     .arg(address())
                     .arg(options_.connectTimeoutSeconds));
    return false;
  }

  // Runs the operation with progress on a terminal; bytesPerUnit turns its units into bytes.
  Outcome perform(DeviceOperation& operation, double bytesPerUnit, bool caption = true) {
    QElapsedTimer clock;
    clock.start();
    const bool show = console_.showsProgress() && !options_.quiet;
    QMetaObject::Connection shown;
    if (show) {
      shown = QObject::connect(
          &operation, &DeviceOperation::progressed, &operation,
          [&](const Progress& p) { showProgress(p, bytesPerUnit, caption, clock); });
    }
    interruption::watch(&operation);
    const Outcome outcome = session_.run(operation);
    interruption::watch(nullptr);
    QObject::disconnect(shown);
    if (show) console_.progress(QString());
    return outcome;
  }

  void showProgress(const Progress& p, double bytesPerUnit, bool caption,
                    const QElapsedTimer& clock) {
    QString line = p.text.isEmpty() || !caption ? QString() : p.text + QStringLiteral("  ");
    const double done = static_cast<double>(p.done) * bytesPerUnit;
    const double total = static_cast<double>(p.total) * bytesPerUnit;
    if (p.total > 0) {
      line += QStringLiteral("%1%  ").arg(qMin<qint64>(100, p.done * 100 / p.total), 3);
    }
    line += sizeText(done);
    if (total > 0) line += QStringLiteral(" of ") + sizeText(total);
    const double seconds = clock.elapsed() / 1000.0;
    if (seconds > 0.2 && done > 0) {
      const double rate = done / seconds;
      line += QStringLiteral("  ") + sizeText(rate) + QStringLiteral("/s");
      if (total > done)
        line +=
            QStringLiteral("  ") + durationText((total - done) / rate) + QStringLiteral(" left");
    }
    console_.progress(line);
  }

  // The status an operation's end gives; a failure's text goes to standard error.
  int ended(const Outcome& outcome) {
    if (interruption::happened()) return kInterrupted;
    if (outcome.success()) return kDone;
    console_.err(outcome.text.isEmpty() ? QStringLiteral("The operation was cancelled.")
                                        : outcome.text);
    return kFailed;
  }

  void note(const QString& text) {
    if (!options_.quiet && !text.isEmpty()) console_.err(text);
  }

  // A question the window would ask: on a terminal it is asked, else only --yes answers it.
  bool confirmed(const QString& question, bool yes) {
    if (yes) return true;
    if (console_.canAsk()) return console_.ask(question);
    console_.err(question);
    console_.err(
        QStringLiteral("Refused: there is no terminal to answer this question; give "
                       "--yes to answer Yes."));
    return false;
  }

  int info() {
    Synchronisation sync;
    const Outcome outcome = perform(sync, 0);
    if (!outcome.success()) return ended(outcome);
    if (sync.identificationText().isEmpty()) {
      console_.err(QStringLiteral("The device did not identify itself (it answered %1).")
                       .arg(sync.answer()));
      return kFailed;
    }
    console_.out(sync.identificationText());
    return kDone;
  }

  int screenshot(const Command& c) {
    ScanOperation scan(c.area, displayImage());
    const Outcome outcome = perform(scan, c.area.height);
    if (!outcome.success()) return ended(outcome);
    const QImage picture =
        scan.image().copy(display::kBorder, display::kBorder, c.area.width, c.area.height);
    const char* format =
        c.file.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
    return saved(c.file, bitmapNotSavedText,
                 [&](QString* reason) { return saveImageToFile(picture, c.file, format, reason); });
  }

  // Saves a result file through save (whole or not at all, a Ctrl-C waiting for it) and names it
  // on standard output, or says why not with failure's text.
  int saved(const QString& file, QString (*failure)(const QString& file, const QString& reason),
            const std::function<bool(QString* reason)>& save) {
    QString reason;
    bool ok = false;
    {
      interruption::SaveGuard guard;
      ok = save(&reason);
    }
    if (!ok) {
      console_.err(failure(QDir::toNativeSeparators(file), reason));
      return kFailed;
    }
    console_.out(QDir::toNativeSeparators(file));
    return interruption::happened() ? kInterrupted : kDone;
  }

  std::optional<QStringList> listRecordings(int* status) {
    RecordingListOperation list;
    const Outcome outcome = perform(list, 0);
    if (!outcome.success()) {
      *status = ended(outcome);
      return std::nullopt;
    }
    return list.names();
  }

  int recordings() {
    int status = kDone;
    const auto names = listRecordings(&status);
    if (!names) return status;
    for (qsizetype row = 0; row < names->size(); ++row) {
      QString name = names->at(row);
      name.replace(QLatin1Char('\t'), QLatin1Char(' '));
      name.replace(QLatin1Char('\n'), QLatin1Char(' '));
      name.replace(QLatin1Char('\r'), QLatin1Char(' '));
      const bool screen = RecordingListOperation::isScreenRecording(names->at(row));
      console_.out(QStringLiteral("%1\t%2\t%3")
                       .arg(row)
                       .arg(screen ? QStringLiteral("screen") : QStringLiteral("audio"), name));
    }
    return kDone;
  }

  int copy(const Command& c) {
    QList<int> rows = c.rows;
    if (c.all) {
      int status = kDone;
      const auto names = listRecordings(&status);
      if (!names) return status;
      for (qsizetype row = 0; row < names->size(); ++row) rows << static_cast<int>(row);
      if (rows.isEmpty()) {
        note(QStringLiteral("There are no recordings on the device."));
        return kDone;
      }
    }
    const QDir folder(c.folder.isEmpty() ? QDir::currentPath() : c.folder);
    if (!folder.exists()) {
      console_.err(QStringLiteral("The folder \"%1\" does not exist.")
                       .arg(QDir::toNativeSeparators(folder.path())));
      return kFailed;
    }
    int status = kDone;
    for (const int row : rows) {
      const QString file = folder.filePath(recordingFileName(row, !c.raw, false));
      RecordingCopyOperation copy(row, !c.raw, file, displayImage());
      const Outcome outcome = perform(copy, wire::kRecorderUnitBytes);
      if (interruption::happened()) return kInterrupted;
      if (!outcome.success()) {
        console_.err(QStringLiteral("Recording %1: %2").arg(row).arg(outcome.text));
        status = kFailed;
        // A lost link or a silent device ends the run; a recording the device refuses does not.
        if (outcome.ending != Outcome::Ending::Failed) return kFailed;
        continue;
      }
      if (copy.drewImage()) {
        const QImage screen = screenRecordingPicture(copy.image());
        const QString png = folder.filePath(recordingFileName(row, true, true));
        const int saveStatus = saved(png, fileNotWrittenText, [&](QString* reason) {
          return saveImageToFile(screen, png, "PNG", reason);
        });
        if (saveStatus == kInterrupted) return kInterrupted;
        if (saveStatus != kDone) status = kFailed;
      } else {
        console_.out(QDir::toNativeSeparators(file));
      }
    }
    return status;
  }

  int flash(const Command& c) {
    Synchronisation sync;
    const Outcome synced = perform(sync, 0);
    if (!synced.success()) return ended(synced);
    if (!sync.runsSoftware() && !sync.runsFactoryImage()) {
      console_.err(QStringLiteral("The device does not take an upload now (it answered %1).")
                       .arg(sync.answer()));
      return kFailed;
    }
    const UploadPlan plan = planUpload(c.file, c.file, !c.lan, sync.identificationText());
    if (!plan.error.isEmpty()) {
      console_.err(plan.error);
      return kFailed;
    }
    for (const QString& question : plan.questions) {
      if (!confirmed(question, c.yes)) return interruption::happened() ? kInterrupted : kFailed;
    }
    UploadOperation upload(plan.kind, plan.contents, plan.name);
    const Outcome outcome = perform(upload, 1);
    if (outcome.success()) note(outcome.text);
    return ended(outcome);
  }

  int slotsRead(const Command& c) {
    SlotReadOperation read;
    const Outcome outcome = perform(read, wire::kSlotRecordSize, false);
    if (!outcome.success()) return ended(outcome);
    const QByteArray bytes(reinterpret_cast<const char*>(read.table().data()),
                           static_cast<qsizetype>(read.table().size()));
    return saved(c.file, memoryFileNotWrittenText,
                 [&](QString* reason) { return saveBytesToFile(bytes, c.file, reason); });
  }

  int slotsWrite(const Command& c) {
    recorder::FileStream table;
    QString message;
    if (!loadMemoryFile(c.file, table, &message)) {
      console_.err(message);
      return kFailed;
    }
    if (table.size() < wire::kSlotTableSize && !confirmed(shortTableQuestion(table.size()), c.yes))
      return interruption::happened() ? kInterrupted : kFailed;
    SlotWriteOperation write(table.toVector());
    return ended(perform(write, wire::kSlotRecordSize, false));
  }

  int slotsClear(const Command& c) {
    if (!confirmed(QStringLiteral("Wirklich alle Speicherplätze im ZAQ74 löschen?"), c.yes))
      return interruption::happened() ? kInterrupted : kFailed;
    SlotClearOperation clear;
    return ended(perform(clear, wire::kSlotRecordSize, false));
  }

  const Options& options_;
  Console& console_;
  DeviceSession session_;
};

}  // namespace

int runCommand(const Options& options, const Command& command, Console& console) {
  Runner runner(options, console);
  return runner.run(command);
}
