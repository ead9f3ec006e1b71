// The files the program reads into memory (firmware, memory files): only regular files, and only
// as much as their use can take, so that a device node, a pipe or a huge file cannot make it
// read without end.
#pragma once

#include <QByteArray>
#include <QString>
#include <limits>

#include "link/Wire.h"

namespace inputfile {

// The upload's announcement carries the size in 32 bits.
inline constexpr qint64 kLargestFirmware = std::numeric_limits<std::uint32_t>::max();
// A memory file is the slot table; bytes past it are never used.
inline constexpr qint64 kMemoryFileBytes = static_cast<qint64>(wire::kSlotTableSize);

enum class Beyond {
  Refuse,  // a larger file is refused unread
  Ignore,  // only the first `limit` bytes are read
};

struct Read {
  enum class Status { Read, Missing, NotRegular, TooLarge, Unreadable };
  Status status = Status::Missing;
  QByteArray bytes;
  qint64 size = 0;  // the file's size as the system gives it
  QString reason;   // NotRegular, TooLarge and Unreadable: why, in a short clause
  bool ok() const { return status == Status::Read; }
};

// Reads at most `limit` bytes of the regular file at path. A large file is read on a thread of
// its own while the calling thread keeps serving its timers and repaints (user input waits), so
// that the window does not freeze.
Read read(const QString& path, qint64 limit, Beyond beyond);

// "The file "NAME" is larger than the device can take: …" with the limit in bytes.
QString firmwareTooLargeText(const QString& fileName, qint64 size);

}  // namespace inputfile
