// The state of the memory-slot page: which cell of the grid an edit is copied from.
#pragma once

class SlotState {
 public:
  // The cell of SG_Speicher most recently selected; CommitSlotCell copies it into the table.
  int SlotEditCol = 0;
  int SlotEditRow = 0;
};
