// "Display Copy": the scan of the chosen area, its cancel, the clipboard and the bitmap file.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "device/DeviceSession.h"
#include "device/ScanOperation.h"
#include "device/StreamFile.h"
#include "window/Main_eng.h"
#include "window/ProgressBar.h"
#include "window/Widgets.h"

void TFMain::B_DispcpyClick() {
  fillScanArea();
  if (!CB_WLAN->isChecked()) {
    I_Scan->show();
    report(QStringLiteral("No connection available!"));
    return;
  }
  ScanOperation scan({SE_X->value(), SE_Y->value(), SE_B->value(), SE_H->value()},
                     I_Scan->bitmap());
  L_Spalte->setText(QStringLiteral("0"));
  I_Scan->hide();
  B_Dispcpy->setEnabled(false);
  B_Abort->setEnabled(true);
  PB_Scan->setValue(0);
  const Outcome outcome = runOperation(scan, [this](const Progress& p) {
    L_Spalte->setText(QString::number(p.done));
    if (p.percent >= 0) moveProgressBar(PB_Scan, p.percent);
  });
  // What arrived is kept, also of a scan that stopped.
  I_Scan->bitmap() = scan.image();
  L_Spalte->setText(QString::number(scan.columns()));
  B_Dispcpy->setEnabled(true);
  B_Abort->setEnabled(false);
  I_Scan->show();
  processPendingOnce();
  report(outcome.text);
}

void TFMain::B_AbortClick() {
  if (!CB_WLAN->isChecked()) return;
  session->cancel();  // the scan tells the device to stop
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
