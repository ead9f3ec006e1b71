// Moving a progress bar during an operation.
#pragma once

#include <QProgressBar>

// QProgressBar::setValue paints the bar at once (and, as it is not opaque, the group box and
// page beneath it) whenever it moves visibly, while the captions changed with it paint on the
// next pass: each progress report painted twice. With updates held the new value is only
// marked, and everything the report changed is painted once, together.
inline void moveProgressBar(QProgressBar* bar, int value) {
  if (bar->value() == value) return;
  bar->setUpdatesEnabled(false);
  bar->setValue(value);
  bar->setUpdatesEnabled(true);  // schedules the one paint
}
