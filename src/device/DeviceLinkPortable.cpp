// The device link through QTcpSocket alone: what Windows runs, and Linux with
// VIV_PORTABLE_SOCKET.
#include <QTcpSocket>
#include <algorithm>

#include "device/DeviceLink.h"

void DeviceLink::resetWait() { lost_ = false; }

bool DeviceLink::connected() const {
  return !lost_ && socket_.state() == QAbstractSocket::ConnectedState;
}

void DeviceLink::settle() {}

bool DeviceLink::send(const std::uint8_t* data, std::size_t size) {
  if (!connected()) return false;
  if (size == 0) return true;
  const auto n = static_cast<qint64>(size);
  // Half a command on the wire leaves the device out of step: a failed write (a reset
  // connection) ends the connection, as the descriptor path's does.
  const auto failed = [this] {
    lost_ = true;
    return false;
  };
  if (socket_.write(reinterpret_cast<const char*>(data), n) != n) return failed();
  // Out now: this thread runs no event loop while an operation waits.
  socket_.flush();
  while (socket_.bytesToWrite() > 0) {
    if (!socket_.waitForBytesWritten(kWriteTimeoutMs)) return failed();
  }
  return connected() || failed();
}

DeviceLink::Read DeviceLink::arrived(std::vector<std::uint8_t>& payload) {
  for (;;) {
    if (buffered(payload) == Read::Payload) return Read::Payload;
    if (!readAvailable()) return connected() ? Read::Nothing : Read::Lost;
  }
}

DeviceLink::Read DeviceLink::next(std::vector<std::uint8_t>& payload,
                                  const QDeadlineTimer& deadline, const std::atomic<bool>& cancel) {
  // The socket is read only when it has something: right after a command the answer is rarely
  // there yet, and a read that finds nothing costs as much as the wait that follows it.
  bool readable = socket_.QIODevice::bytesAvailable() > 0;
  for (;;) {
    if (buffered(payload) == Read::Payload) return Read::Payload;
    if (readable) {
      readable = false;
      if (readAvailable()) continue;
      if (!connected()) return Read::Lost;
    }
    if (cancel.load()) return Read::Cancelled;
    if (deadline.hasExpired()) return Read::TimedOut;
    const qint64 left = deadline.isForever() ? kSliceMs : deadline.remainingTime();
    if (socket_.waitForReadyRead(static_cast<int>(std::clamp<qint64>(left, 0, kSliceMs)))) {
      readable = true;
      continue;
    }
    // A slice without data is normal; any other error means the connection is gone.
    if (socket_.error() != QAbstractSocket::SocketTimeoutError || !connected()) {
      if (socket_.bytesAvailable() == 0 && reader_.buffered() == 0) return Read::Lost;
      readable = true;  // what arrived before the end is treated first
    }
  }
}
