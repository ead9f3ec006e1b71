/*
 * Steps through a payload and asks the target before each record which mode applies: the Recorder
 * tab outranks a scan, and a scan outranks the record type in the first byte. A branch either sets
 * the record's size so that the walk goes on, or ends the walk.
 */
#include "link/Dispatcher.h"

#include "link/Wire.h"

void dispatchPayload(const std::uint8_t* data, std::size_t size, DispatchTarget& target) {
  if (data == nullptr || size < 4) return;
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t remaining = size - pos;
    if (remaining < 4) return;
    const std::uint8_t* record = data + pos;
    std::size_t recordSize = 0;
    if (target.recorderTabShown()) {
      recordSize = target.recorderRecord(record, remaining);
      // A size of 0 would leave pos in place and repeat the same record for ever.
      if (recordSize == 0 || recordSize > remaining) return;
    } else if (target.scanActive()) {
      target.scanPayload(record, remaining);
      return;
    } else {
      switch (record[0]) {  // the general treatment compares the low 8 bits only
        case wire::kRecAccepted:
        case wire::kRecSoftware:
        case wire::kRecFactory:
          target.setDeviceState(record[0]);
          recordSize = 4;
          break;
        case wire::kRecNoOp:
          recordSize = 4;
          break;
        case wire::kRecSlotBlock:
          target.slotBlock(record, remaining);
          return;
        case wire::kRecIdentification:
          if (remaining < wire::kIdentificationSize) return;
          target.identification(record);
          recordSize = wire::kIdentificationSize;
          break;
        case wire::kRecSkipWord:
          if (remaining < 8) return;
          recordSize = 8;
          break;
        default:
          // An unlisted type has no known length, so the next record cannot be found.
          target.setDeviceState(record[0]);
          target.clearBusy();
          return;
      }
    }
    pos += recordSize;
  }
}
