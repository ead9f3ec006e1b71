#include "firmware/UploadState.h"

#include <QLabel>
#include <QProgressBar>

void UploadState::show(QLabel* bytes, QProgressBar* bar, int barValue) {
  display_.flush();  // an older figure still pending must not overwrite this one later
  bytes->setText(QString::number(shownCount));
  if (bar) bar->setValue(barValue);
}

void UploadState::showSoon(QLabel* bytes, QProgressBar* bar, int barValue) {
  display_.post([bytes, bar, barValue, count = shownCount] {
    bytes->setText(QString::number(count));
    if (bar) bar->setValue(barValue);
  });
}
