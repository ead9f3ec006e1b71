// The device's memory-slot side: 63 records of 256 bytes. A read request is the single byte 16
// and is answered with the next slot block in turn (the request names no slot); a write or
// clear names its slot and is answered with a status record.
#include <algorithm>
#include <cstdio>
#include <string>

#include "SimInternal.h"
#include "link/Wire.h"

namespace sim {
namespace {

// The status a write to a slot that does not exist gets.
constexpr int kNoSuchSlot = 6;
// The name takes bytes 18 to 34 of a record, 17 bytes with no terminator.
constexpr std::size_t kNameOffset = 18;
constexpr std::size_t kNameSize = 17;

// Every byte first gets a pattern from the slot number and its position, so byte 0 of slot 1 is 37
// + 0 + 5 = 42. The named fields are written over it, so the fill has to come first.
void putDefaultRecord(std::uint8_t* record, std::uint32_t n) {
  for (std::size_t i = 0; i < wire::kSlotRecordSize; ++i) {
    record[i] = static_cast<std::uint8_t>(n * 37 + i * 11 + 5);
  }
  record[1] = static_cast<std::uint8_t>(0xC0 | (n % 16));
  char name[kNameSize + 1];
  // "Slot 01" is 7 characters and the empty string padded to 10 brings it to 17, which with the
  // terminator just fills the buffer. The copy leaves the terminator out.
  std::snprintf(name, sizeof name, "Slot %02u%-10s", static_cast<unsigned>(n), "");
  std::copy_n(name, kNameSize, record + kNameOffset);
  record[45] = static_cast<std::uint8_t>(n % 8);
  record[46] = static_cast<std::uint8_t>((n + 3) % 8);
  // The next three bytes each hold one bit of n, masked but not shifted: slot 6 gives 0, 2 and 4.
  record[47] = static_cast<std::uint8_t>(n & 1);
  record[48] = static_cast<std::uint8_t>(n & 2);
  record[49] = static_cast<std::uint8_t>(n & 4);
  record[51] = static_cast<std::uint8_t>(n % 6);
  wire::writeLe32(record + 156, n * 1000000 + n * 50);
  // A signed value around slot 32: slot 1 stores -3100 as 0xF3E4, slot 32 stores 0 and slot 63
  // stores 3100.
  wire::writeLe16(record + 202, static_cast<std::uint16_t>((static_cast<int>(n) - 32) * 100));
  wire::writeLe16(record + 204, static_cast<std::uint16_t>(n * 1000));
}

}  // namespace

std::vector<std::uint8_t> defaultSlotTable() {
  std::vector<std::uint8_t> table(wire::kSlotTableSize);
  for (std::uint32_t n = 1; n <= wire::kSlotCount; ++n) {
    putDefaultRecord(&table[(n - 1) * wire::kSlotRecordSize], n);
  }
  return table;
}

// Zero in slotNext means that no slot has been chosen yet; the next read then picks the first one.
void DeviceSimulator::Impl::resetSlots() {
  slotNext = 0;
  slotReads = 0;
  slotWrites = 0;
}

// Builds the table on first use, inside the configuration itself, so writes stay there. A table of
// another size is cut or filled up with zeros, which lets callers index any valid slot.
DeviceSimulator::Impl::Bytes& DeviceSimulator::Impl::slotMemory() {
  if (config.slotRecords.empty()) {
    config.slotRecords = defaultSlotTable();
  } else if (config.slotRecords.size() != wire::kSlotTableSize) {
    config.slotRecords.resize(wire::kSlotTableSize, 0);
  }
  return config.slotRecords;
}

void DeviceSimulator::Impl::handleSlotRead() {
  // Counts silent reads too. With slotSilentAt 2, reads 0 and 1 are answered and all later ones
  // are not.
  const long long k = slotReads++;
  if (config.slotSilentAt >= 0 && k >= config.slotSilentAt) return;
  if (slotNext == 0) {
    const bool chosen =
        config.slotFirstAnswer >= 1 && config.slotFirstAnswer <= static_cast<int>(wire::kSlotCount);
    slotNext = chosen ? static_cast<std::uint32_t>(config.slotFirstAnswer) : 1;
  }
  const std::uint32_t slot = slotNext;
  // Runs round the table: after the last slot comes slot 1, never 0, which would start the choice
  // again.
  slotNext = slot == wire::kSlotCount ? 1 : slot + 1;

  Bytes block(wire::kSlotBlockSize, 0);
  wire::writeLe32(block.data(), wire::kRecSlotBlock);
  // Only the number in the block is replaced; the record still comes from the slot whose turn it
  // is.
  const std::uint32_t carried =
      config.slotNumberOverride >= 0 ? static_cast<std::uint32_t>(config.slotNumberOverride) : slot;
  wire::writeLe32(&block[wire::kSlotBlockSlotOffset], carried);
  const auto from = slotMemory().begin() + static_cast<long>((slot - 1) * wire::kSlotRecordSize);
  std::copy_n(from, wire::kSlotRecordSize, block.begin() + wire::kSlotBlockRecordOffset);
  // Resized after the record is in place, so a smaller size cuts its end and a larger one adds
  // zeros.
  if (config.slotBlockPayload > 0) block.resize(config.slotBlockPayload, 0);
  if (!config.silent) ++stats.slotBlocks;
  emit(std::move(block), Micros{0}, true);
}

void DeviceSimulator::Impl::handleSlotWrite(const Bytes& command) {
  // Refused writes count as well, so slotWriteFailAt is a position among all write requests.
  const long long k = slotWrites++;
  const std::uint32_t slot = command[1];
  if (slot < 1 || slot > wire::kSlotCount) {
    violation("write to slot " + std::to_string(slot));
    answer(kNoSuchSlot);
    return;
  }
  // The chosen failure returns before the copy, so the slot keeps its old record.
  if (k == config.slotWriteFailAt) {
    answer(config.slotWriteFailCode);
    return;
  }
  std::copy(command.begin() + static_cast<long>(wire::kSlotWriteRecordOffset), command.end(),
            slotMemory().begin() + static_cast<long>((slot - 1) * wire::kSlotRecordSize));
  answer(wire::kRecAccepted);
}

// The copy is made while the lock is held. Asking before any read or write creates the default
// table.
std::vector<std::uint8_t> DeviceSimulator::slotTable() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->slotMemory();
}

}  // namespace sim
