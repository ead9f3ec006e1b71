#include "recorder/RecorderState.h"

#include <QProgressBar>

void RecorderState::showProgressSoon(QProgressBar* bar, int value) {
  display_.post([bar, value] { bar->setValue(value); });
}
