// The state of the memory-slot page: the slot table and where it came from, which cell of the
// grid an edit is copied from.
#pragma once

#include <QString>
#include <cstddef>

#include "recorder/FileStream.h"

class QLabel;

class SlotState {
 public:
  // Where the bytes of the table came from. Only a table read whole from the device or opened
  // from a memory file (edited or not) may be written to the device or saved.
  enum class Source {
    None,    // nothing yet, or a read that stopped before its last slot
    Device,  // all 63 slots read from the device
    File,    // opened from a memory file
  };

  // The 63 slot records, slot n at byte (n - 1) * 256. Kept apart from the recording copies'
  // memory stream, so that nothing of a recording can ever reach the device's slots.
  recorder::FileStream table;
  Source source = Source::None;
  // The bytes the opened memory file held; fewer than a whole table means that the slots it did
  // not hold are zeros the user never saw from the device.
  std::size_t fileBytes = 0;

  bool tableValid() const { return source != Source::None; }
  bool tablePadded() const;

  // The cell of SG_Speicher most recently selected; CommitSlotCell copies it into the table.
  int SlotEditCol = 0;
  int SlotEditRow = 0;
};
