// The state of the memory-slot page: which cell of the grid an edit is copied from, and the byte
// count the page shows.
#pragma once

#include <QString>

#include "app/ThrottledUpdate.h"

class QLabel;

class SlotState {
 public:
  // The cell of SG_Speicher most recently selected; CommitSlotCell copies it into the table.
  int SlotEditCol = 0;
  int SlotEditRow = 0;

  // Shows the byte count within the next tenth of a second: a repaint per slot would cost more
  // than the slot's exchange on a fast link.
  void showBytesSoon(QLabel* label, QString text);
  // Shows the latest count now (when an operation ends, and before anybody reads it).
  void flush() { bytes_.flush(); }

 private:
  ThrottledUpdate bytes_;
};
