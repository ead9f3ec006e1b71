// "Display Copy": the column-by-column scan, its dispatcher branch, cancel, clipboard and the
// bitmap file.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "app/Widgets.h"
#include "device/ScanOperation.h"
#include "device/StreamFile.h"
#include "display/ScanGeometry.h"

void TFMain::B_DispcpyClick() {
  fillScanArea();
  if (!CB_WLAN->isChecked()) {
    StatusText = QStringLiteral("No connection available!");
  } else {
    const int w = SE_B->value();
    const int h = SE_H->value();
    const auto request = display::scanRequest(SE_X->value(), SE_Y->value(), w, h);
    scan.counted = 0;
    scan.showCount(L_Spalte);
    DeviceState = static_cast<std::int32_t>(display::columnRecordLength(h));
    scan.height = h;
    scan.acknowledged = -1;

    I_Scan->hide();
    ScanActive = 1;
    restartTimer(Timer, 5000);
    Busy = 1;
    B_Dispcpy->setEnabled(false);
    B_Abort->setEnabled(true);
    StatusText = scanFailedText();

    // The device streams columns ahead of the acknowledgements: every column that has arrived is
    // counted before the loop acknowledges them all in one write.
    DeviceWait wait(*this, DeviceWait::Answers::AllQueued);
    SendCommand(request.data(), static_cast<int>(request.size()));
    PB_Scan->setValue(0);

    std::vector<std::uint8_t> zeros;
    while (Busy == 1) {
      if (!wait.until([this] { return Busy == 1 && scan.counted == scan.acknowledged; })) break;
      // A scan that failed or was cancelled in this pump owes the device nothing: it has given
      // the scan up or been told to. Only a completed scan acknowledges its last columns.
      if (Busy != 1 && StatusText != scanCompleteText()) break;
      if (scan.counted == scan.acknowledged) continue;
      const int n = scan.counted - std::max(scan.acknowledged, 0);
      scan.acknowledged = scan.counted;
      // A status 0 after counted columns restarts the count: nothing is owed then, and a
      // negative count is never sent.
      zeros.assign(static_cast<std::size_t>(std::max(n, 0)), wire::kScanAck);
      SendCommand(zeros.data(), static_cast<int>(zeros.size()));
    }

    ScanActive = 0;
    Timer->stop();
    scan.showCount(L_Spalte);
    B_Dispcpy->setEnabled(true);
    B_Abort->setEnabled(false);
  }
  I_Scan->show();
  processPendingOnce();
  report(StatusText);
}

void TFMain::scanPayload(const std::uint8_t* data, std::size_t size) {
  Timer->stop();
  if (size == wire::kScanStatusSize) {
    const std::uint8_t status = data[0];
    if (status != 0) {
      ScanActive = 0;
      Busy = 0;
      DeviceState = status;
    } else {
      scan.counted = 0;
      scan.showCount(L_Spalte);
      restartTimer(Timer, 5000);
    }
    return;
  }
  const int w = SE_B->value();
  const int h = SE_H->value();
  int k = size >= wire::kScanColumnHeader ? wire::readLe16(data) : w;
  if (static_cast<std::int64_t>(size) != DeviceState || k >= w) {
    ScanActive = 0;
    Busy = 0;
    DeviceState = 6;
    return;
  }
  ++k;
  if (k < w) {
    restartTimer(Timer, 5000);
  } else {
    DeviceState = 0;
    ScanActive = 0;
    Busy = 0;
    StatusText = scanCompleteText();
  }
  // The record holds the rows of the height at the scan's start; a height raised since then
  // draws no more than those.
  const int available = static_cast<int>(size - wire::kScanColumnHeader);
  const int rows = std::min({h, scan.height, available});
  QImage& bitmap = I_Scan->bitmap();
  display::drawColumn(bitmap.bits(), static_cast<std::size_t>(bitmap.bytesPerLine()),
                      bitmap.width(), bitmap.height(), k + display::kBorder - 1, display::kBorder,
                      data + wire::kScanColumnHeader, rows);
  scan.counted = k;
  scan.showSoon(L_Spalte, PB_Scan, std::min(display::scanProgress(k, w), PB_Scan->maximum()));
}

void TFMain::B_AbortClick() {
  if (!CB_WLAN->isChecked()) return;
  ScanActive = 0;
  Busy = 0;
  const std::uint8_t cancel = wire::kCmdScanCancel;
  SendCommand(&cancel, 1);
}

void TFMain::B_ClipClick() { QGuiApplication::clipboard()->setImage(I_Scan->bitmap()); }

void TFMain::SaveDisplayBitmap() {
  SD_Datei.defaultExt = QStringLiteral("*.BMP");
  SD_Datei.filter = QStringLiteral("Bilddatei *.BMP|*.BMP|PNG-Bild *.png|*.png");
  if (!prompts_->saveFile(this, SD_Datei)) return;
  // The picture is written in the format its name says: PNG bytes for a .png, BMP for the rest
  // (the form's own format).
  const char* format =
      SD_Datei.fileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
  QString reason;
  if (saveImageToFile(I_Scan->bitmap(), SD_Datei.fileName, format, &reason)) return;
  prompts_->information(this, bitmapNotSavedText(SD_Datei.fileName, reason));
}
