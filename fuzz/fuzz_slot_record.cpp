// One slot block as the memory-slot page receives it: the block check, the grid texts under two
// number formats, and the store into the slot table. Byte 0 chooses the stream's chunk size and
// how much the stream already holds; the rest is the payload from the block's word on.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/Wire.h"
#include "recorder/FileStream.h"
#include "slots/SlotBlock.h"
#include "slots/SlotRecordText.h"

namespace {

void checkRow(const std::uint8_t* record, const memslots::NumberFormat& format) {
  const memslots::SlotRow row = memslots::slotRowTexts(record, format);
  if (row[0]) __builtin_trap();
  // Only the three code columns may be left unset.
  for (int column = 1; column < memslots::kSlotColumns; ++column) {
    const bool code = column == memslots::kColMode || column == memslots::kColChoiceA ||
                      column == memslots::kColChoiceB;
    if (!code && !row[column]) __builtin_trap();
  }
  if (row[memslots::kColName]->size() > memslots::kNameSize) __builtin_trap();
  if (row[memslots::kColFrequency]->size() < 12) __builtin_trap();
  if (row[memslots::kColDigit]->size() > 2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = input[0];
  // The payload in a buffer of its own size, so that a read past it is caught.
  const std::vector<std::uint8_t> payload(input + 1, input + size);

  // Whatever the block, its first 256 bytes (zero-filled) make a record for the grid texts.
  std::array<std::uint8_t, wire::kSlotRecordSize> record{};
  if (!payload.empty())
    std::memcpy(record.data(), payload.data(), std::min(payload.size(), record.size()));
  checkRow(record.data(), {u'.', u','});
  checkRow(record.data(), {u',', u'.', u"\u2212"});

  const memslots::SlotBlock block = memslots::parseSlotBlock(payload.data(), payload.size());
  if (block.complete != (payload.size() >= wire::kSlotBlockSize)) __builtin_trap();
  if (!block.complete) return 0;
  checkRow(block.record, {u'.', u','});

  recorder::FileStream stream(std::size_t{64} << (options & 7));
  stream.setLimit(std::size_t{1} << 16);
  const std::vector<std::uint8_t> before(static_cast<std::size_t>(options >> 3) * 700, 0xA5);
  if (!stream.write(before.data(), before.size())) __builtin_trap();
  const bool stored = memslots::storeSlot(stream, static_cast<int>(block.slot), block.record);
  if (stored != memslots::slotNumberValid(block.slot)) __builtin_trap();
  if (!stored) {
    if (stream.size() != before.size()) __builtin_trap();
    return 0;
  }
  const int slot = static_cast<int>(block.slot);
  if (stream.size() != std::max(before.size(), static_cast<std::size_t>(slot) * 256))
    __builtin_trap();
  std::array<std::uint8_t, wire::kSlotRecordSize> back{};
  memslots::readSlot(stream, slot, back.data());
  if (std::memcmp(back.data(), block.record, back.size()) != 0) __builtin_trap();
  if (!memslots::sizeSlotTable(stream) || stream.size() != wire::kSlotTableSize) __builtin_trap();
  return 0;
}
