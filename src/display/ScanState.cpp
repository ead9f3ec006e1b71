/*
 * Shows the scan's column count, deferred for speed or at once.
 */
#include "display/ScanState.h"

#include <QLabel>
#include <QProgressBar>

void ScanState::showSoon(QLabel* column, QProgressBar* bar, int barValue) {
  display_.post([column, bar, barValue, count = counted] {
    column->setText(QString::number(count));
    bar->setValue(barValue);
  });
}

void ScanState::showCount(QLabel* column) {
  // Flushed first, so a pending older count cannot overwrite this one.
  display_.flush();
  column->setText(QString::number(counted));
}
