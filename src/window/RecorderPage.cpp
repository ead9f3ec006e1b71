// "Recorder": loading the list of recordings, choosing one, and copying it to a file (raw,
// decoded to WAV) or into the display image.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTreeView>
#include <algorithm>

#include "device/RecordingOperations.h"
#include "device/RecordingOutput.h"
#include "device/SeveralCopies.h"
#include "device/StreamFile.h"
#include "link/Wire.h"
#include "recorder/RecorderRecord.h"
#include "window/Main_eng.h"
#include "window/ProgressBar.h"
#include "window/TargetFolder.h"
#include "window/Widgets.h"

namespace {

// The page's buttons stay disabled while a transfer runs, so that it cannot be started twice
// and CB_Deco's choice holds for the whole copy.
void setTransferControls(TFMain& f, bool enabled, bool decompressBox) {
  f.B_List->setEnabled(enabled);
  f.B_Files->setEnabled(enabled);
  if (decompressBox) f.CB_Deco->setEnabled(enabled);
}

}  // namespace

void TFMain::B_ListClick() {
  if (!CB_WLAN->isChecked()) {
    report(QStringLiteral("No connection available!"));
    return;
  }
  SG_Files->clearContents();
  SG_Files->setRowCount(1);
  processPendingOnce();
  setTransferControls(*this, false, false);
  RecordingListOperation list;
  const Outcome outcome = runOperation(list);
  // The entries that arrived are shown, also of a list that stopped.
  const QStringList& names = list.names();
  SG_Files->setRowCount(std::max<int>(1, static_cast<int>(names.size())));
  for (int row = 0; row < names.size(); ++row) {
    SG_Files->setItem(row, 0, new QTableWidgetItem(names[row]));
  }
  setTransferControls(*this, true, false);
  bool canSelect = true;
  SG_FilesSelectCell(0, 0, canSelect);
  report(outcome.text);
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
  // The grid's current cell; a grid that never had one is at its first cell.
  const int row = std::max(SG_Files->currentRow(), 0);
  const int column = std::max(SG_Files->currentColumn(), 0);
  const QTableWidgetItem* cell = SG_Files->item(row, column);
  if (!cell || cell->text().isEmpty()) {
    report(QStringLiteral("File empty!"));
    return;
  }
  if (row >= kAddressableRecordingRows) {
    report(unaddressableRowText());
    return;
  }
  if (!CB_WLAN->isChecked()) {
    report(QStringLiteral("No connection available!"));
    return;
  }
  copyCancelled_ = false;
  report(copyRecording(row, CB_Deco->isChecked()).text);
}

QString TFMain::recordingFile(int row, bool decompress) const {
  return QDir(recorderFolder()).filePath(recordingFileName(row, decompress, false));
}

void TFMain::B_CancelCopyClick() {
  copyCancelled_ = true;
  if (runningCopy_) runningCopy_->cancel();  // the copy removes what it had written
}

namespace {
QString copyCancelledText() { return QStringLiteral("The copy was cancelled."); }
}  // namespace

// One recording's copy with the device. The caller has checked the row and the link.
Outcome TFMain::copyRecording(int row, bool decompress, bool* drewImage) {
  RecordingCopyOperation copy(row, decompress, recordingFile(row, decompress), I_Scan->bitmap());
  PB_Files->setValue(PB_Files->maximum());
  setTransferControls(*this, false, true);
  runningCopy_ = &copy;
  B_CancelCopy->setEnabled(true);
  Outcome outcome = runOperation(copy, [this](const Progress& p) {
    // The bar stays full from the start until data arrives: a copy that ends at its header (no
    // file, too long) leaves it so.
    if (p.percent >= 0 && p.done > 0) moveProgressBar(PB_Files, p.percent);
    if (!p.text.isEmpty()) {
      L_Deco->setText(p.text);
      L_Deco->adjustSize();  // the caption grows by the figure
    }
    if (!p.picture.isNull()) {
      I_Scan->bitmap() = p.picture;
      I_Scan->update();
    }
  });
  runningCopy_ = nullptr;
  B_CancelCopy->setEnabled(false);
  if (outcome.ending == Outcome::Ending::Cancelled) outcome.text = copyCancelledText();
  if (copy.drewImage()) {
    I_Scan->bitmap() = copy.image();
    I_Scan->update();
  }
  if (outcome.success()) {
    PB_Files->setValue(PB_Files->maximum());
    if (!copy.drewImage()) showRecorderFolder(recorderFolder());
  }
  setTransferControls(*this, true, true);
  if (drewImage && copy.headerArrived()) *drewImage = copy.drewImage();
  return outcome;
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
// recording saved as FileN.png beside them; a failure stops the rest only as endsSeveralCopies
// says, and one report lists what was copied and what was not.
void TFMain::copySeveralRecordings(const QList<int>& rows) {
  if (!CB_WLAN->isChecked()) {
    report(QStringLiteral("No connection available!"));
    return;
  }
  const bool decompress = CB_Deco->isChecked();
  QStringList copied;
  QStringList failed;
  QString stopped;  // why the run ended: the rest is not copied either
  copyCancelled_ = false;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const int row = rows[i];
    // Named for what it writes: the list's name tells a screen recording until its header does.
    bool drewImage = RecordingListOperation::isScreenRecording(SG_Files->item(row, 0)->text());
    QString name = recordingFileName(row, decompress, drewImage);
    if (copyCancelled_ && stopped.isEmpty()) stopped = copyCancelledText();
    if (!stopped.isEmpty()) {
      failed << name + QStringLiteral(": ") + stopped;
      continue;
    }
    showOutcome(QStringLiteral("Copying %1 of %2: %3").arg(i + 1).arg(rows.size()).arg(name));
    if (row >= kAddressableRecordingRows) {
      failed << name + QStringLiteral(": ") + unaddressableRowText();
      continue;
    }
    if (!CB_WLAN->isChecked()) {
      failed << name + QStringLiteral(": No connection available!");
      continue;
    }
    const Outcome outcome = copyRecording(row, decompress, &drewImage);
    if (Closing) return;
    name = recordingFileName(row, decompress, drewImage);
    const bool done = outcome.success();
    if (done && drewImage) {
      // The screen recording is in the display picture: its device pixels become a picture file
      // beside the others.
      const QString path = QDir(recorderFolder()).filePath(name);
      QString reason;
      if (!saveImageToFile(screenRecordingPicture(I_Scan->bitmap()), path, "PNG", &reason)) {
        failed << name + QStringLiteral(": ") + fileNotWrittenText(path, reason);
        continue;
      }
      showRecorderFolder(recorderFolder());
    }
    if (done) {
      copied << name;
    } else {
      failed << name + QStringLiteral(": ") + outcome.text;
      if (endsSeveralCopies(outcome)) stopped = outcome.text;
    }
  }
  QString text = QStringLiteral("%1 of %2 recordings copied to %3")
                     .arg(copied.size())
                     .arg(rows.size())
                     .arg(QDir::toNativeSeparators(recorderFolder()));
  if (!copied.isEmpty()) text += QStringLiteral(":\n") + copied.join(QLatin1Char('\n'));
  if (!failed.isEmpty()) text += QStringLiteral("\nNot copied:\n") + failed.join(QLatin1Char('\n'));
  report(text);
}

void TFMain::showRecorderFolder(const QString& path) {
  // A folder on another drive brings its drive into the drive box and the tree.
  QStringList roots;
  for (int i = 0; i < DCB_Rec->count(); ++i) roots << DCB_Rec->itemData(i).toString();
  const int drive = driveHolding(roots, path);
  if (drive >= 0 && (drive != DCB_Rec->currentIndex() || !DLB_RFile->rootIndex().isValid())) {
    const QSignalBlocker quiet(DCB_Rec);
    DCB_Rec->setCurrentIndex(drive);
    DLB_RFile->setRootIndex(dirModel_->setRootPath(roots[drive]));
  }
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
