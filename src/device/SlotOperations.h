// "Speicherplätze": the ZAQ74's 63 memory slots read, written and cleared, one slot per
// exchange. An operation that stops says at which slot.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/DeviceOperation.h"
#include "link/Wire.h"
#include "recorder/FileStream.h"

// The slots as the grid's rows and the operations' loops count them (1 to 63).
inline constexpr int kSlotRows = static_cast<int>(wire::kSlotCount);

// The question asked before every slot in the device is cleared.
QString slotClearQuestion();
// What a read that stopped adds to its text (with a leading space): a table read in part may
// not belong with the device's other slots, so a write needs them all read again.
QString readSlotsAgainText();

// "Stopped at slot 5 of 63: slots 1 to 4 were written." (verb: "read", "written", "cleared").
QString slotStoppedText(int slot, const QString& verb);

// Memory files (.Mem): the slot table as bytes.
// How much of a memory file is read: the 16128 bytes a slot table uses (what the command line
// sends), or the whole file, which the window keeps to save it back byte for byte.
enum class MemoryFileRead { SlotTable, WholeFile };
// Reads a regular file into contents (left as it was when the file cannot be read, or is none);
// false with the message to show ("The memory file … could not be opened/read: …").
bool loadMemoryFile(const QString& path, recorder::FileStream& contents, QString* message,
                    MemoryFileRead extent);
// "The memory file "PATH" could not be written: REASON"
QString memoryFileNotWrittenText(const QString& path, const QString& reason);
// The question before a table of fewer than 16128 bytes is written: its missing slots are zeros.
QString shortTableQuestion(std::size_t heldBytes);

class SlotReadOperation : public DeviceOperation {
  Q_OBJECT
 public:
  using DeviceOperation::DeviceOperation;
  // The 16128 bytes of the slot table (slot n at (n - 1) * 256); whole only after a success.
  const std::vector<std::uint8_t>& table() const { return table_; }
  // The slot the read stopped at (0 when it read all 63).
  int stoppedAt() const { return stoppedAt_; }
  // Each slot as it arrives, for the grid: slot number and its 256 bytes (queued copies).
 signals:
  void slotRead(int slot, const QByteArray& record);

  // Progress: done = slots read, total = 63, text = the byte count ("16128  OK!" at the end).
  // Outcome texts: "Read from ZAQ74!" on success; else "Error on reading!" or the lost link's,
  // a newline, the stopped-at text and " Read all slots again before writing them to the
  // ZAQ74."

 protected:
  Outcome run(DeviceChannel& channel) override;
  Progress currentProgress() const override;
  void slotBlock(const std::uint8_t* data, std::size_t size) override;

 private:
  // Hands the slots read since the last time to the caller's thread in one go (with the
  // throttled progress: a hand-over per slot costs more than the slot's exchange).
  void passOnSlots();

  std::vector<std::uint8_t> table_;
  QList<QPair<int, QByteArray>> unannounced_;
  int stoppedAt_ = 0;
  // Which slots arrived (index = slot number).
  std::array<bool, wire::kSlotCount + 1> stored_{};
  // The table as the slots arrive, sized to the whole table before the first request.
  recorder::FileStream stream_;
  int answered_ = 0;
  int lastSlot_ = 0;  // the last slot stored: its byte count is the figure shown
};

class SlotWriteOperation : public DeviceOperation {
  Q_OBJECT
 public:
  // table: at least the 16128 bytes of the 63 slots (what is missing is written as zeros).
  explicit SlotWriteOperation(std::vector<std::uint8_t> table, QObject* parent = nullptr);
  int stoppedAt() const { return stoppedAt_; }

  // Progress: done = slots written, total = 63, text = the byte count. Outcome texts: empty on
  // success; else "Error on saving!" or the lost link's, a newline and the stopped-at text.

 protected:
  SlotWriteOperation(bool clear, QObject* parent);
  Outcome run(DeviceChannel& channel) override;
  Progress currentProgress() const override;

 private:
  bool clear_;
  std::vector<std::uint8_t> table_;
  int stoppedAt_ = 0;
  int written_ = 0;
};

// Writes zeros into every slot. Its failure text is "Fehler beim Speichern!".
class SlotClearOperation : public SlotWriteOperation {
  Q_OBJECT
 public:
  explicit SlotClearOperation(QObject* parent = nullptr) : SlotWriteOperation(true, parent) {}
};
