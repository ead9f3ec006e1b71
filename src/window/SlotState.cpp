/*
 * Tells whether an opened file was too short to fill the table, so that slots past its end are
 * only zeros; a table read from the device never counts as padded.
 */
#include "window/SlotState.h"

#include "link/Wire.h"

bool SlotState::tablePadded() const {
  return source == Source::File && fileBytes < wire::kSlotTableSize;
}
