// The device link on Unix: while an operation waits, a blocking receive on the socket's own
// descriptor, as a blocking client waits (about ten points faster than QTcpSocket at no latency).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <QTcpSocket>
#include <algorithm>
#include <cerrno>

#include "device/DeviceLink.h"

void DeviceLink::resetWait() {
  // The descriptor numbers of the last connection may come back for the new one.
  blockingFd_ = -1;
  sliceFd_ = -1;
  lost_ = false;
  held_ = false;
}

// The descriptor is read directly only while an operation runs on this thread: the event loop
// does not watch it then, and the socket is unbuffered, so Qt holds none of its bytes. Between
// operations the socket is Qt's again (settle()), and the idle reads go through it, so that its
// read notifications keep coming; those reads find the descriptor non-blocking, as Qt expects.

bool DeviceLink::connected() const {
  return !lost_ && socket_.state() == QAbstractSocket::ConnectedState;
}

void DeviceLink::settle() { held_ = false; }

void DeviceLink::restoreFlags() {
  // After an abort the descriptor is gone (and its number may be another file's by now).
  if (blockingFd_ >= 0 && socket_.socketDescriptor() == blockingFd_)
    ::fcntl(blockingFd_, F_SETFL, blockingFlags_);
  blockingFd_ = -1;
}

bool DeviceLink::makeBlocking(int fd) {
  if (blockingFd_ == fd) return true;
  restoreFlags();
  if (sliceFd_ != fd) {
    const timeval slice{0, kSliceMs * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0) return false;
    sliceFd_ = fd;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  blockingFd_ = fd;
  blockingFlags_ = flags;
  return true;
}

bool DeviceLink::send(const std::uint8_t* data, std::size_t size) {
  if (!connected()) return false;
  const auto fd = static_cast<int>(socket_.socketDescriptor());
  if (fd < 0) return false;
  QDeadlineTimer timeout(kWriteTimeoutMs);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      const int r = ::poll(&out, 1, static_cast<int>(std::max<qint64>(0, timeout.remainingTime())));
      if (r > 0 || (r < 0 && errno == EINTR)) continue;
    }
    // Half a command on the wire leaves the device out of step: the connection is done for.
    lost_ = true;
    return false;
  }
  return true;
}

// Appends what the socket holds (waiting up to kSliceMs for it when wait) to the frame reader.
// Nothing when there was nothing to read, Lost when the connection has gone.
DeviceLink::Read DeviceLink::receive(int fd, bool wait) {
  char buffer[kReadChunk];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
  if (n > 0) {
    reader_.append(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n));
    return Read::Payload;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::Nothing;
  lost_ = true;  // the device closed (0) or the connection failed
  return Read::Lost;
}

DeviceLink::Read DeviceLink::waitAndRead(int fd, qint64 leftMs) {
  // A whole slice: one blocking receive, as the blocking client waits.
  if (leftMs >= kSliceMs && makeBlocking(fd)) return receive(fd, true);
  // Less than a slice to the deadline: a poll for exactly that long.
  pollfd in{fd, POLLIN, 0};
  const int r = ::poll(&in, 1, static_cast<int>(std::clamp<qint64>(leftMs, 0, kSliceMs)));
  if (r == 0 || (r < 0 && errno == EINTR)) return Read::Nothing;
  if (r < 0) {
    lost_ = true;
    return Read::Lost;
  }
  return receive(fd, false);  // readable, closed or failed: the receive tells which
}

DeviceLink::Read DeviceLink::arrived(std::vector<std::uint8_t>& payload) {
  for (;;) {
    if (buffered(payload) == Read::Payload) return Read::Payload;
    if (!connected()) return Read::Lost;
    if (held_ && blockingFd_ >= 0) {
      // Within an operation the descriptor may be blocking: a receive that does not wait.
      const Read r = receive(blockingFd_, false);
      if (r != Read::Payload) return r;
      continue;
    }
    restoreFlags();
    if (!readAvailable()) return connected() ? Read::Nothing : Read::Lost;
  }
}

DeviceLink::Read DeviceLink::next(std::vector<std::uint8_t>& payload,
                                  const QDeadlineTimer& deadline, const std::atomic<bool>& cancel) {
  const auto fd = static_cast<int>(socket_.socketDescriptor());
  held_ = true;
  for (;;) {
    if (buffered(payload) == Read::Payload) return Read::Payload;
    // What arrived before the end has been treated first.
    if (!connected() || fd < 0) return Read::Lost;
    if (cancel.load()) return Read::Cancelled;
    if (deadline.hasExpired()) return Read::TimedOut;
    const qint64 left = deadline.isForever() ? kSliceMs : deadline.remainingTime();
    waitAndRead(fd, left);
  }
}
