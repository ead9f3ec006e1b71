#include "device/DeviceLink.h"

#include <QTcpSocket>

// What both ways of waiting share; DeviceLinkDescriptor.cpp and DeviceLinkPortable.cpp hold the
// waiting itself, one of them built (VIV_PORTABLE_SOCKET).

void DeviceLink::reset() {
  reader_.clearInput(true);
  resetWait();
}

DeviceLink::Read DeviceLink::buffered(std::vector<std::uint8_t>& payload) {
  payload.clear();
  while (reader_.step(&payload)) {
    if (!payload.empty()) return Read::Payload;
  }
  return Read::Nothing;
}

bool DeviceLink::readAvailable() {
  // A connection that went while an operation ran is closed by now: nothing to read.
  if (!socket_.isOpen()) return false;
  // One chunk at a time: its payloads are taken before the next is read, so that a device that
  // never stops sending cannot fill the memory.
  char buffer[kReadChunk];
  const qint64 n = socket_.read(buffer, sizeof buffer);
  if (n <= 0) return false;
  reader_.append(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n));
  return true;
}
