// The connection as the device thread uses it while an operation runs: commands out, framed
// payloads in, waiting on the socket itself (as a blocking client does), in short slices so that
// a cancel is seen within kSliceMs.
#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/PayloadSource.h"
#include "link/FrameReader.h"

class QTcpSocket;

class DeviceLink : public PayloadSource {
 public:
  static constexpr int kSliceMs = 20;

  explicit DeviceLink(QTcpSocket& socket) : socket_(socket) {}

  bool connected() const;
  bool send(const std::uint8_t* data, std::size_t size) override;
  // The next payload, waiting until the deadline; stops early on a cancel or a lost link.
  Read next(std::vector<std::uint8_t>& payload, const QDeadlineTimer& deadline,
            const std::atomic<bool>& cancel) override;
  // A payload that has already arrived (Payload), or Nothing; Lost when the link has gone.
  Read arrived(std::vector<std::uint8_t>& payload) override;
  // A payload whose bytes have already been read off the socket, or Nothing: no read at all.
  Read buffered(std::vector<std::uint8_t>& payload);
  // A frame has started but not ended: its length word may be bogus.
  bool midFrame() const {
    return reader_.buffered() > 0 || reader_.pendingLength() != FrameReader::kAtBoundary ||
           !reader_.aligned();
  }
  // A new connection starts with a new stream.
  void reset();
  // Hands the socket back to the event loop: call before the thread's event loop runs again.
  // It costs nothing: the descriptor's flags are put back only when the event loop reads.
  void settle();

 private:
  // A command the socket could not pass on within this time counts as a lost link.
  static constexpr int kWriteTimeoutMs = 5000;
  static constexpr qint64 kReadChunk = 64 * 1024;

  bool readAvailable();
  void resetWait();  // the waiting's own state, for a new connection

  QTcpSocket& socket_;
  FrameReader reader_;
#ifdef VIV_DESCRIPTOR_LINK
  // While an operation waits, the socket's descriptor is used directly: a blocking receive with a
  // time-out of kSliceMs, as a blocking client waits, instead of a poll and then a read. The
  // descriptor stays blocking from one operation to the next (three system calls less each);
  // only a read by the event loop between operations, which must never wait, puts its flags
  // back first.
  Read waitAndRead(int fd, qint64 leftMs);
  Read receive(int fd, bool wait);
  bool makeBlocking(int fd);
  void restoreFlags();

  int blockingFd_ = -1;    // the descriptor made blocking
  int blockingFlags_ = 0;  // its flags before
  int sliceFd_ = -1;       // the descriptor whose receive time-out is kSliceMs
  bool held_ = false;      // an operation (or a wait of the device thread) reads the descriptor
#endif
  // A receive or a send found the connection gone. The socket may not say so yet: neither the
  // descriptor's calls nor an unbuffered QTcpSocket's failed write change its state.
  bool lost_ = false;
};
