#include "recorder/RecorderState.h"

#include <QLabel>
#include <QProgressBar>

void RecorderState::showProgressSoon(QProgressBar* bar, int value) {
  bar_.post([bar, value] { bar->setValue(value); });
}

void RecorderState::showRateSoon(QLabel* label, QString caption) {
  rate_.post([label, caption = std::move(caption)] {
    label->setText(caption);
    label->adjustSize();
  });
}
