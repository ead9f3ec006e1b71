// The slot block the device sends, the slot commands, and the slot table in the memory stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/Wire.h"
#include "recorder/FileStream.h"

namespace memslots {

constexpr bool slotNumberValid(std::int64_t slot) {
  return slot >= 1 && slot <= static_cast<std::int64_t>(wire::kSlotCount);
}

// A slot block at p (whose code the dispatcher has already seen), remaining payload bytes from
// its word on. It is complete when those hold its 264 bytes; whatever stands behind them is not
// part of it. An incomplete block reports slot 0 and no record, and nothing of it is read. The
// slot number is as sent: check it with slotNumberValid.
struct SlotBlock {
  bool complete;
  std::uint32_t slot;
  const std::uint8_t* record;  // kSlotRecordSize bytes inside the payload
};
SlotBlock parseSlotBlock(const std::uint8_t* p, std::size_t remaining);

// Commands. The slot number goes into one byte (1 to 63 fit; others are cut to their low 8 bits).
// The read request as built: 16, slot, 0, 0, 0.
std::array<std::uint8_t, wire::kSlotReadRequestSize> slotReadRequest(int slot);
// 17, slot, 0, 0, then the 256 record bytes.
std::array<std::uint8_t, wire::kSlotWriteSize> slotWriteCommand(int slot,
                                                                const std::uint8_t* record);
// 17, slot, then 258 zero bytes.
std::array<std::uint8_t, wire::kSlotWriteSize> slotClearCommand(int slot);

// The slot table in the memory stream: slot n at byte (n - 1) * 256. None of these moves the
// stream's position.
//
// Makes the stream exactly kSlotTableSize bytes long: added bytes are zeros, bytes beyond the
// table are dropped. False when the stream cannot grow (memory or its limit).
bool sizeSlotTable(recorder::FileStream& stream);
// Writes the 256-byte record into the slot's place, growing a shorter stream (a gap before it
// reads as zeros). A slot outside 1 to 63 has no place: nothing is written and the result is
// false, as it is when the stream cannot grow.
bool storeSlot(recorder::FileStream& stream, int slot, const std::uint8_t* record);
// Copies the slot's 256 bytes to out; bytes the stream does not hold, and every byte of a slot
// outside 1 to 63, are zeros.
void readSlot(const recorder::FileStream& stream, int slot, std::uint8_t* out);

// The byte count shown after the slot has been moved: slot * 256, and "16128  OK!" after slot 63.
std::string slotBytesText(int slot);

}  // namespace memslots
