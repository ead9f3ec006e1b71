#include "device/SlotOperations.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "device/DeviceChannel.h"
#include "device/InputFile.h"
#include "link/Wire.h"
#include "slots/SlotBlock.h"

namespace {

constexpr std::int32_t kAwaitingSlot = -1;

// One slot's exchange. The device has answered it when the wait ends Answered with state 0 (a
// slot block, or status 0 for a write); another state is its refusal.
DeviceChannel::Wait exchangeSlot(DeviceChannel& channel, std::span<const std::uint8_t> command,
                                 std::int32_t& state) {
  state = kAwaitingSlot;
  return channel.exchange(command, [&state] { return state == kAwaitingSlot; });
}

// How a slot operation that stopped ends (the lost link's text, or the operation's own
// failure for a time-out or a refusal): it names the slot. A cancel says nothing.
Outcome stoppedOutcome(Outcome outcome, int slot, const QString& verb,
                       const QString& advice = QString()) {
  if (outcome.ending != Outcome::Ending::Cancelled) {
    outcome.text += QLatin1Char('\n') + slotStoppedText(slot, verb) + advice;
  }
  return outcome;
}

}  // namespace

bool loadMemoryFile(const QString& path, recorder::FileStream& contents, QString* message,
                    MemoryFileRead extent) {
  const qint64 limit = extent == MemoryFileRead::SlotTable ? inputfile::kMemoryFileBytes
                                                           : std::numeric_limits<qint64>::max();
  const inputfile::Read file = inputfile::read(path, limit, inputfile::Beyond::Ignore);
  if (file.status == inputfile::Read::Status::Missing) {
    *message = QStringLiteral("The memory file \"%1\" could not be opened: %2")
                   .arg(path, QStringLiteral("No such file or directory"));
    return false;
  }
  // Read into a stream of its own first: a file that cannot be read leaves the caller's as it was.
  recorder::FileStream read;
  if (!file.ok() || !read.write(reinterpret_cast<const std::uint8_t*>(file.bytes.constData()),
                                static_cast<std::size_t>(file.bytes.size()))) {
    *message =
        QStringLiteral("The memory file \"%1\" could not be read: %2").arg(path, file.reason);
    return false;
  }
  read.seek(0);
  contents = std::move(read);
  return true;
}

QString memoryFileNotWrittenText(const QString& path, const QString& reason) {
  return QStringLiteral("The memory file \"%1\" could not be written: %2").arg(path, reason);
}

QString shortTableQuestion(std::size_t heldBytes) {
  return QStringLiteral(
             "The memory file held only %1 of %2 bytes: the slots it did not hold "
             "whole are zeros. Write all %3 slots into the ZAQ74 anyway?")
      .arg(heldBytes)
      .arg(wire::kSlotTableSize)
      .arg(wire::kSlotCount);
}

QString slotClearQuestion() {
  return QStringLiteral("Wirklich alle Speicherplätze im ZAQ74 löschen?");
}

QString readSlotsAgainText() {
  return QStringLiteral(" Read all slots again before writing them to the ZAQ74.");
}

QString slotStoppedText(int slot, const QString& verb) {
  const QString done = slot <= 1   ? QStringLiteral("no slot was")
                       : slot == 2 ? QStringLiteral("slot 1 was")
                                   : QStringLiteral("slots 1 to %1 were").arg(slot - 1);
  return QStringLiteral("Stopped at slot %1 of %2: %3 %4.")
      .arg(slot)
      .arg(kSlotRows)
      .arg(done, verb);
}

namespace {
// done slots of 63, and the byte count up to slot bytesOfSlot: "0" before the first, "16128  OK!"
// after the last.
Progress slotProgress(int done, int bytesOfSlot) {
  Progress p;
  p.done = done;
  p.total = kSlotRows;
  p.text = QString::fromStdString(memslots::slotBytesText(bytesOfSlot));
  return p;
}
}  // namespace

// ---- Read ---------------------------------------------------------------------------------------

Progress SlotReadOperation::currentProgress() const { return slotProgress(answered_, lastSlot_); }

void SlotReadOperation::slotBlock(const std::uint8_t* data, std::size_t size) {
  const memslots::SlotBlock block = memslots::parseSlotBlock(data, size);
  // A block cut short is no answer: the slot's wait goes on (and times out).
  if (!block.complete) return;
  // A slot number outside 1..63 has no place in the table: nothing is stored, but the answer
  // counts, so that the read does not wait for the time-out.
  if (memslots::slotNumberValid(block.slot)) {
    const int slot = static_cast<int>(block.slot);
    memslots::storeSlot(stream_, slot, block.record);
    stored_[static_cast<std::size_t>(slot)] = true;
    const QByteArray record(reinterpret_cast<const char*>(block.record),
                            static_cast<qsizetype>(wire::kSlotRecordSize));
    unannounced_.append({slot, record});
    lastSlot_ = slot;
  }
  DeviceState = 0;
}

void SlotReadOperation::passOnSlots() {
  if (unannounced_.isEmpty()) return;
  post([this, batch = std::move(unannounced_)] {
    for (const auto& [slot, record] : batch) emit slotRead(slot, record);
  });
  unannounced_.clear();
}

Outcome SlotReadOperation::run(DeviceChannel& channel) {
  unannounced_.clear();
  const QString failure = QStringLiteral("Error on reading!");
  const QString verb = QStringLiteral("read");
  const QString advice = readSlotsAgainText();
  stoppedAt_ = 0;
  answered_ = 0;
  stored_.fill(false);
  lastSlot_ = 0;
  table_.clear();
  stream_ = recorder::FileStream(wire::kSlotTableSize);
  reportProgress();
  if (!memslots::sizeSlotTable(stream_)) {
    stoppedAt_ = 1;
    return stoppedOutcome({Outcome::Ending::Failed, failure}, stoppedAt_, verb, advice);
  }
  for (int slot = 1; slot <= kSlotRows; ++slot) {
    DeviceChannel::Wait wait = DeviceChannel::Cancelled;
    if (!cancelled()) {
      // The device is asked with the request's first byte only; it answers with the next slot.
      const auto request = memslots::slotReadRequest(slot);
      wait = exchangeSlot(channel, std::span(request).first(1), DeviceState);
    }
    if (wait != DeviceChannel::Answered || DeviceState != 0) {
      stoppedAt_ = slot;
      table_ = stream_.toVector();
      reportProgress(true);
      passOnSlots();
      return stoppedOutcome(endedBy(wait, failure), slot, verb, advice);
    }
    ++answered_;
    if (reportProgress()) passOnSlots();
  }
  table_ = stream_.toVector();
  reportProgress(true);
  passOnSlots();
  // Answers that named no slot (or the same one twice) leave slots the device never sent: a
  // table with those as zeros would wipe them on the device when it is written back.
  for (int slot = 1; slot <= kSlotRows; ++slot) {
    if (!stored_[static_cast<std::size_t>(slot)]) {
      stoppedAt_ = slot;
      return stoppedOutcome({Outcome::Ending::Failed, failure}, slot, verb, advice);
    }
  }
  return {Outcome::Ending::Done, QStringLiteral("Read from ZAQ74!")};
}

// ---- Write and clear ----------------------------------------------------------------------------

SlotWriteOperation::SlotWriteOperation(std::vector<std::uint8_t> table, QObject* parent)
    : DeviceOperation(parent), clear_(false), table_(std::move(table)) {}

SlotWriteOperation::SlotWriteOperation(bool clear, QObject* parent)
    : DeviceOperation(parent), clear_(clear) {}

Outcome SlotWriteOperation::run(DeviceChannel& channel) {
  const QString failure =
      clear_ ? QStringLiteral("Fehler beim Speichern!") : QStringLiteral("Error on saving!");
  const QString verb = clear_ ? QStringLiteral("cleared") : QStringLiteral("written");
  stoppedAt_ = 0;
  written_ = 0;
  reportProgress();
  // The slots come out of a stream so that a short table reads as zeros where it ends.
  recorder::FileStream stream(wire::kSlotTableSize);
  const std::size_t held = std::min(table_.size(), wire::kSlotTableSize);
  if (!clear_ && !stream.write(table_.data(), held)) {
    stoppedAt_ = 1;
    return stoppedOutcome({Outcome::Ending::Failed, failure}, stoppedAt_, verb);
  }
  std::array<std::uint8_t, wire::kSlotRecordSize> record{};
  for (int slot = 1; slot <= kSlotRows; ++slot) {
    DeviceChannel::Wait wait = DeviceChannel::Cancelled;
    if (!cancelled()) {
      if (!clear_) memslots::readSlot(stream, slot, record.data());
      const auto command = clear_ ? memslots::slotClearCommand(slot)
                                  : memslots::slotWriteCommand(slot, record.data());
      wait = exchangeSlot(channel, command, DeviceState);
    }
    if (wait != DeviceChannel::Answered || DeviceState != 0) {
      stoppedAt_ = slot;
      reportProgress(true);
      return stoppedOutcome(endedBy(wait, failure), slot, verb);
    }
    written_ = slot;
    reportProgress();
  }
  reportProgress(true);
  return {Outcome::Ending::Done, QString()};
}

Progress SlotWriteOperation::currentProgress() const { return slotProgress(written_, written_); }
