/*
 * Translates between slot numbers, device messages and the slot table. Incoming blocks are viewed
 * in place, outgoing commands are built as fixed-size arrays, and the table is a run of 256-byte
 * records in a memory stream. parseSlotBlock() passes the slot number on unchecked, while
 * storeSlot() and readSlot() check it before they compute a place. The functions that seek put the
 * stream's position back, so callers can rely on it.
 */
#include "slots/SlotBlock.h"

#include <algorithm>
#include <cstring>

namespace memslots {
namespace {

// Slots count from 1: slot 1 lies at byte 0, slot 63 at 15872. Slot 0 would wrap to a huge offset,
// so the number must be checked first.
std::size_t slotOffset(int slot) {
  return static_cast<std::size_t>(slot - 1) * wire::kSlotRecordSize;
}

}  // namespace

SlotBlock parseSlotBlock(const std::uint8_t* p, std::size_t remaining) {
  if (p == nullptr || remaining < wire::kSlotBlockSize) return {false, 0, nullptr};
  // The record pointer leads into the payload itself and holds only as long as that does.
  return {true, wire::readLe32(p + wire::kSlotBlockSlotOffset), p + wire::kSlotBlockRecordOffset};
}

std::array<std::uint8_t, wire::kSlotReadRequestSize> slotReadRequest(int slot) {
  return {wire::kCmdSlotRead, static_cast<std::uint8_t>(slot), 0, 0, 0};
}

std::array<std::uint8_t, wire::kSlotWriteSize> slotWriteCommand(int slot,
                                                                const std::uint8_t* record) {
  // Starting from the clear command sets the code, the slot and the zero bytes before the record,
  // which must supply 256 readable bytes.
  std::array<std::uint8_t, wire::kSlotWriteSize> command = slotClearCommand(slot);
  std::memcpy(command.data() + wire::kSlotWriteRecordOffset, record, wire::kSlotRecordSize);
  return command;
}

std::array<std::uint8_t, wire::kSlotWriteSize> slotClearCommand(int slot) {
  std::array<std::uint8_t, wire::kSlotWriteSize> command{};
  command[0] = wire::kCmdSlotWrite;
  command[1] = static_cast<std::uint8_t>(slot);
  return command;
}

bool sizeSlotTable(recorder::FileStream& stream) {
  if (stream.size() >= wire::kSlotTableSize) {
    stream.truncate(wire::kSlotTableSize);
    return true;
  }
  const std::size_t position = stream.position();
  // Writing the last byte extends the stream; the gap before it reads as zeros.
  stream.seek(wire::kSlotTableSize - 1);
  const std::uint8_t zero = 0;
  const bool grown = stream.write(&zero, 1);
  stream.seek(position);
  return grown;
}

bool storeSlot(recorder::FileStream& stream, int slot, const std::uint8_t* record) {
  if (!slotNumberValid(slot)) return false;
  const std::size_t position = stream.position();
  stream.seek(slotOffset(slot));
  const bool stored = stream.write(record, wire::kSlotRecordSize);
  // The position goes back after a failed write too.
  stream.seek(position);
  return stored;
}

void readSlot(const recorder::FileStream& stream, int slot, std::uint8_t* out) {
  // Zeroing first gives the result for an invalid slot and for the part of a record past the
  // stream's end.
  std::memset(out, 0, wire::kSlotRecordSize);
  if (!slotNumberValid(slot)) return;
  const std::size_t begin = slotOffset(slot);
  const std::size_t end = begin + wire::kSlotRecordSize;
  std::size_t chunkStart = 0;
  // Walks the chunks up to the slot's end instead of moving the stream's position.
  stream.forEachChunk([&](const std::uint8_t* data, std::size_t n) {
    // A slot may straddle chunks. With chunks of 300 bytes, slot 2 (bytes 256 to 511) takes 44
    // bytes from the first and 212 from the second, placed at out + 44.
    const std::size_t from = std::max(begin, chunkStart);
    const std::size_t to = std::min(end, chunkStart + n);
    if (from < to) std::memcpy(out + (from - begin), data + (from - chunkStart), to - from);
    chunkStart += n;
    return chunkStart < end;
  });
}

std::string slotBytesText(int slot) {
  // Slot 62 gives "15872"; for the last slot the table size equals slot * 256, so only the suffix
  // differs.
  if (slot == static_cast<int>(wire::kSlotCount))
    return std::to_string(wire::kSlotTableSize) + "  OK!";
  return std::to_string(static_cast<long long>(slot) *
                        static_cast<long long>(wire::kSlotRecordSize));
}

}  // namespace memslots
