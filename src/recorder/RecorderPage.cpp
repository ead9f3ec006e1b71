// "Recorder": loading the list of recordings, choosing one, and copying it to a file (raw,
// decoded to WAV) or into the display image.
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <array>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "app/Widgets.h"
#include "link/Wire.h"
#include "recorder/RecorderRecord.h"
#include "recorder/WavHeader.h"

namespace {

constexpr std::int32_t kAwaiting = 85;  // list: an answer is awaited
constexpr std::int32_t kEntryArrived = 0;
constexpr std::int32_t kCopyAwaiting = 0;  // copy: an answer is awaited
constexpr std::int32_t kCopyFailed = recorder::kCopyRecordFailed;
constexpr std::int32_t kCopyTreated = recorder::kCopyRecordTreated;
// The copy command carries the row in one byte.
constexpr int kAddressableRows = 256;

// The text the link leaves when the operation's connection is gone: it outranks the page's own
// "no answer" texts, which stand for the time-out.
const QString kConnectionLost = QStringLiteral("Connection to the device lost!");

std::array<std::uint8_t, wire::kRecorderCommandSize> recorderCommand(std::uint8_t subCommand,
                                                                     int row) {
  return {wire::kRecorderStart, subCommand, static_cast<std::uint8_t>(row & 0xFF),
          wire::kRecorderFiller, wire::kRecorderFiller};
}

// The page's buttons stay disabled while a transfer waits, so that it cannot be started twice
// and CB_Deco's choice holds for the whole copy.
void setTransferControls(TFMain& f, bool enabled, bool decompressBox) {
  f.B_List->setEnabled(enabled);
  f.B_Files->setEnabled(enabled);
  if (decompressBox) f.CB_Deco->setEnabled(enabled);
}

// The time-out runs only while a request is outstanding.
void armTimeout(QTimer* timer) {
  timer->setInterval(5000);
  timer->start();
}
void disarmTimeout(QTimer* timer) {
  timer->stop();
  timer->setInterval(5000);
}

QString unexpectedAnswer(std::int32_t state) {
  return QStringLiteral("The device gave an unexpected answer (%1); the transfer was stopped.")
      .arg(state);
}

QString tooLongText(const recorder::RecordingCopy& copy) {
  return copy.writesWav()
             ? QStringLiteral("The recording is too long for a WAV file (4 GiB at most).")
             : QStringLiteral("The recording is too long for a HEX file (4 GiB at most).");
}

QString notWrittenText(const QString& file, const QString& reason) {
  return QStringLiteral("The file \"%1\" could not be written: %2")
      .arg(QDir::toNativeSeparators(file), reason);
}

}  // namespace

void TFMain::B_ListClick() {
  StatusText = QStringLiteral("List loaded successfully!");
  if (!CB_WLAN->isChecked()) {
    StatusText = QStringLiteral("No connection available!");
    report(StatusText);
    return;
  }
  auto command = recorderCommand(wire::kRecorderList, 0);
  SG_Files->clearContents();
  SG_Files->setRowCount(1);
  processPendingOnce();

  armTimeout(Timer);
  Busy = 1;
  setTransferControls(*this, false, false);
  DeviceState = kAwaiting;
  std::int32_t unexpected = -1;
  {
    DeviceWait wait(*this);
    SendCommand(command.data(), static_cast<int>(command.size()));
    command[0] = wire::kRecorderNext;
    while (Busy == 1) {
      const bool open = wait.until([this] { return DeviceState == kAwaiting && Busy == 1; });
      disarmTimeout(Timer);
      if (!open || Busy != 1 || DeviceState == wire::kRecEndOfList) break;
      if (DeviceState != kEntryArrived) {
        // Nothing would be sent and nothing awaited: end instead of going round for ever.
        unexpected = DeviceState;
        break;
      }
      armTimeout(Timer);
      DeviceState = kAwaiting;
      SendCommand(command.data(), static_cast<int>(command.size()));
    }
  }
  if (Busy != 1 && StatusText != kConnectionLost)
    StatusText = QStringLiteral("Error on reading list!");
  if (unexpected >= 0) StatusText = unexpectedAnswer(unexpected);
  Busy = 0;
  Timer->stop();
  setTransferControls(*this, true, false);
  bool canSelect = true;
  SG_FilesSelectCell(0, 0, canSelect);
  report(StatusText);
}

void TFMain::SG_FilesSelectCell(int ACol, int ARow, bool&) {
  const QTableWidgetItem* cell = SG_Files->item(ARow, ACol);
  const QString text = cell ? cell->text() : QString();
  if (text.isEmpty() || text.size() < 7) return;
  CB_Deco->setText(text.at(6) == QLatin1Char('S') ? QStringLiteral("Decompress to BMP")
                                                  : QStringLiteral("Decompress to WAV"));
  fitCaption(CB_Deco);
}

void TFMain::B_FilesClick() {
  StatusText = QStringLiteral("File empty!");
  // The grid's current cell; a grid that never had one is at its first cell.
  const int row = std::max(SG_Files->currentRow(), 0);
  const int column = std::max(SG_Files->currentColumn(), 0);
  const QTableWidgetItem* cell = SG_Files->item(row, column);
  if (!cell || cell->text().isEmpty()) {
    report(StatusText);
    return;
  }
  if (row >= kAddressableRows) {
    StatusText = QStringLiteral("The device can copy only the first 256 recordings of its list.");
    report(StatusText);
    return;
  }
  StatusText = QStringLiteral("File loaded successfully!");
  if (!CB_WLAN->isChecked()) {
    StatusText = QStringLiteral("No connection available!");
    report(StatusText);
    return;
  }
  auto command = recorderCommand(wire::kRecorderCopy, row);
  const bool decompress = CB_Deco->isChecked();
  recording.begin(decompress, QDir(recorderFolder())
                                  .filePath(QStringLiteral("File%1%2")
                                                .arg(row)
                                                .arg(decompress ? QStringLiteral(".WAV")
                                                                : QStringLiteral(".HEX"))));
  const QLocale locale;  // the user's number format

  PB_Files->setValue(PB_Files->maximum());
  armTimeout(Timer);
  Busy = 1;
  setTransferControls(*this, false, true);
  DeviceState = kCopyAwaiting;
  {
    DeviceWait wait(*this);
    SendCommand(command.data(), static_cast<int>(command.size()));
    command[0] = wire::kRecorderNext;
    while (Busy == 1) {
      const bool open = wait.until([this] { return DeviceState == kCopyAwaiting && Busy == 1; });
      disarmTimeout(Timer);
      if (!open) break;
      if (DeviceState == wire::kRecEndOfList) {
        StatusText = QStringLiteral("No file to receive!");
        break;
      }
      if (Busy != 1) break;
      if (DeviceState == kCopyFailed) {
        StatusText = QStringLiteral("Error on reading file!");
        break;
      }
      if (DeviceState == recorder::kCopyTooLong) {
        StatusText = tooLongText(recording.copy);
        break;
      }
      if (DeviceState == recorder::kCopyNotWritten) {
        StatusText = notWrittenText(recording.outputFile, recording.failure);
        break;
      }
      if (DeviceState != kCopyTreated) {
        StatusText = unexpectedAnswer(DeviceState);
        break;
      }
      if (recording.copy.complete()) {
        completeRecordingCopy();
        break;
      }
      armTimeout(Timer);
      DeviceState = kCopyAwaiting;
      SendCommand(command.data(), static_cast<int>(command.size()));
      if (recording.copy.ReceivedUnits != 0) {
        recording.showRateSoon(L_Deco,
                               QStringLiteral("Compression Rate: ") +
                                   locale.toString(recording.copy.compressionRate(), 'f', 3));
      }
    }
  }
  if (Busy != 1 && StatusText != kConnectionLost)
    StatusText = QStringLiteral("Error: ZAQ doesn't respond!");
  recording.end();  // a file not completed is removed
  Busy = 0;
  Timer->stop();
  recording.flush();
  setTransferControls(*this, true, true);
  report(StatusText);
}

// Finishes a copy whose last record has arrived: the WAV lengths, then the file (whole or not
// at all).
bool TFMain::completeRecordingCopy() {
  recording.flush();
  PB_Files->setValue(PB_Files->maximum());
  QString reason;
  if (recording.copy.writesWav()) {
    auto header = recorder::wavHeader(recording.copy.RecordingFlags, recording.copy.FileUnits);
    if (!recorder::completeWavHeader(header, recording.outputSize())) {
      StatusText = tooLongText(recording.copy);
      return false;
    }
    if (!recording.rewriteWavHeader(header, &reason)) {
      StatusText = notWrittenText(recording.outputFile, reason);
      return false;
    }
  }
  if (!recording.commit(&reason)) {
    StatusText = notWrittenText(recording.outputFile, reason);
    return false;
  }
  showRecorderFolder(recorderFolder());
  return true;
}

void TFMain::showRecorderFolder(const QString& path) {
  const QModelIndex folder = dirModel_->index(path);
  DLB_RFile->setCurrentIndex(folder);
  DLB_RFile->scrollTo(folder, QAbstractItemView::PositionAtCenter);
  FLB_Files->setRootIndex(fileModel_->setRootPath(path));
  L_Folder->setText(QDir::toNativeSeparators(path));
  L_Folder->setToolTip(L_Folder->text());
}

QString TFMain::recorderFolder() const {
  const QModelIndex current = DLB_RFile->currentIndex();
  return current.isValid() ? dirModel_->filePath(current) : QDir::currentPath();
}
