#include "slots/SlotState.h"

#include <QLabel>

void SlotState::showBytesSoon(QLabel* label, QString text) {
  bytes_.post([label, text = std::move(text)] {
    label->setText(text);
    label->adjustSize();
  });
}
