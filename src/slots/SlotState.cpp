/*
 * Tells whether a file's bytes fall short of the full slot table, and posts label updates through
 * the throttle.
 */
#include "slots/SlotState.h"

#include <QLabel>

#include "link/Wire.h"

bool SlotState::tablePadded() const {
  return source == Source::File && fileBytes < wire::kSlotTableSize;
}

void SlotState::showBytesSoon(QLabel* label, QString text) {
  bytes_.post([label, text = std::move(text)] {
    label->setText(text);
    label->adjustSize();
  });
}
