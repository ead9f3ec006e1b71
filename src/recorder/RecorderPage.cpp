// "Recorder": loading the list of recordings, choosing one, and copying it to a file (raw,
// decoded to WAV) or into the display image.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "app/Widgets.h"
#include "device/RecordingOperations.h"
#include "device/StreamFile.h"
#include "display/ScanGeometry.h"
#include "link/Wire.h"
#include "recorder/RecorderRecord.h"
#include "recorder/ScreenRecording.h"

namespace {

constexpr std::int32_t kAwaiting = 85;  // list: an answer is awaited
constexpr std::int32_t kEntryArrived = 0;
constexpr std::int32_t kCopyAwaiting = 0;  // copy: an answer is awaited
constexpr std::int32_t kCopyFailed = recorder::kCopyRecordFailed;
constexpr std::int32_t kCopyTreated = recorder::kCopyRecordTreated;

const QString kCopied = QStringLiteral("File loaded successfully!");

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

}  // namespace

void TFMain::B_ListClick() {
  StatusText = QStringLiteral("List loaded successfully!");
  if (!CB_WLAN->isChecked()) {
    StatusText = QStringLiteral("No connection available!");
    report(StatusText);
    return;
  }
  auto command = recorderRequest(wire::kRecorderList, 0);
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
  // The link's "connection lost" outranks the page's own "no answer" texts (the time-out's).
  if (Busy != 1 && StatusText != connectionLostText())
    StatusText = QStringLiteral("Error on reading list!");
  if (unexpected >= 0) StatusText = unexpectedAnswerText(unexpected);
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
  const QList<int> rows = selectedRecordingRows();
  if (rows.size() > 1) {
    copySeveralRecordings(rows);
    return;
  }
  StatusText = QStringLiteral("File empty!");
  // The grid's current cell; a grid that never had one is at its first cell.
  const int row = std::max(SG_Files->currentRow(), 0);
  const int column = std::max(SG_Files->currentColumn(), 0);
  const QTableWidgetItem* cell = SG_Files->item(row, column);
  if (!cell || cell->text().isEmpty()) {
    report(StatusText);
    return;
  }
  if (row >= kAddressableRecordingRows) {
    StatusText = unaddressableRowText();
    report(StatusText);
    return;
  }
  StatusText = kCopied;
  if (!CB_WLAN->isChecked()) {
    StatusText = QStringLiteral("No connection available!");
    report(StatusText);
    return;
  }
  copyRecording(row, CB_Deco->isChecked());
  report(StatusText);
}

QString TFMain::recordingFile(int row, bool decompress) const {
  return QDir(recorderFolder())
      .filePath(QStringLiteral("File%1%2")
                    .arg(row)
                    .arg(decompress ? QStringLiteral(".WAV") : QStringLiteral(".HEX")));
}

// One recording's copy with the device; StatusText is its outcome. The caller has checked the
// row and the link.
bool TFMain::copyRecording(int row, bool decompress) {
  StatusText = kCopied;
  auto command = recorderRequest(wire::kRecorderCopy, row);
  recording.begin(decompress, recordingFile(row, decompress));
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
        StatusText = recordingTooLongText(recording.copy);
        break;
      }
      if (DeviceState == recorder::kCopyNotWritten) {
        StatusText = fileNotWrittenText(recording.outputFile, recording.failure);
        break;
      }
      if (DeviceState != kCopyTreated) {
        StatusText = unexpectedAnswerText(DeviceState);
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
  // The link's "connection lost" outranks the page's own "no answer" texts (the time-out's).
  if (Busy != 1 && StatusText != connectionLostText())
    StatusText = QStringLiteral("Error: ZAQ doesn't respond!");
  recording.end();  // a file not completed is removed
  Busy = 0;
  Timer->stop();
  recording.flush();
  setTransferControls(*this, true, true);
  return StatusText == kCopied;
}

QList<int> TFMain::selectedRecordingRows() const {
  QList<int> rows;
  for (const QModelIndex& index : SG_Files->selectionModel()->selectedIndexes()) {
    const QTableWidgetItem* cell = SG_Files->item(index.row(), index.column());
    if (cell && !cell->text().isEmpty() && !rows.contains(index.row())) rows << index.row();
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Several recordings selected: each is copied in turn under the name one copy gives it, a screen
// recording saved as FileN.png beside them; one failure does not stop the rest, and one report
// lists what was copied and what was not.
void TFMain::copySeveralRecordings(const QList<int>& rows) {
  if (!CB_WLAN->isChecked()) {
    StatusText = QStringLiteral("No connection available!");
    report(StatusText);
    return;
  }
  const bool decompress = CB_Deco->isChecked();
  QStringList copied;
  QStringList failed;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const int row = rows[i];
    QString name = QFileInfo(recordingFile(row, decompress)).fileName();
    showOutcome(QStringLiteral("Copying %1 of %2: %3").arg(i + 1).arg(rows.size()).arg(name));
    if (row >= kAddressableRecordingRows) {
      failed << name + QStringLiteral(": ") + unaddressableRowText();
      continue;
    }
    if (!CB_WLAN->isChecked()) {
      failed << name + QStringLiteral(": No connection available!");
      continue;
    }
    const bool done = copyRecording(row, decompress);
    if (Closing.load()) return;
    if (done && recording.copy.drawsImage()) {
      // The screen recording is in the display picture: its 800 x 480 device pixels become a
      // picture file beside the others.
      name = QStringLiteral("File%1.png").arg(row);
      const QString path = QDir(recorderFolder()).filePath(name);
      const QRect screen(recorder::kRecordingLeft, recorder::kRecordingTop, display::kScreenWidth,
                         display::kScreenHeight);
      QString reason;
      if (!saveImageToFile(I_Scan->bitmap().copy(screen), path, "PNG", &reason)) {
        failed << name + QStringLiteral(": ") + fileNotWrittenText(path, reason);
        continue;
      }
      showRecorderFolder(recorderFolder());
    }
    if (done) {
      copied << name;
    } else {
      failed << name + QStringLiteral(": ") + StatusText;
    }
  }
  QString text = QStringLiteral("%1 of %2 recordings copied to %3")
                     .arg(copied.size())
                     .arg(rows.size())
                     .arg(QDir::toNativeSeparators(recorderFolder()));
  if (!copied.isEmpty()) text += QStringLiteral(":\n") + copied.join(QLatin1Char('\n'));
  if (!failed.isEmpty()) text += QStringLiteral("\nNot copied:\n") + failed.join(QLatin1Char('\n'));
  StatusText = failed.isEmpty() ? kCopied : text;
  report(text);
}

// Finishes a copy whose last record has arrived: the WAV lengths, then the file (whole or not
// at all).
bool TFMain::completeRecordingCopy() {
  recording.flush();
  PB_Files->setValue(PB_Files->maximum());
  if (!recording.complete(&StatusText)) return false;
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
