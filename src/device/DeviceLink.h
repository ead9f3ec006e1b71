// The connection as the device thread uses it while an operation runs: commands out, framed
// payloads in, waiting on the socket itself (as a blocking client does), in short slices so that
// a cancel is seen within kSliceMs.
#pragma once

#include <QDeadlineTimer>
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
  // A frame has started but not ended: its length word may be bogus.
  bool midFrame() const {
    return reader_.buffered() > 0 || reader_.pendingLength() != FrameReader::kAtBoundary ||
           !reader_.aligned();
  }
  // A new connection starts with a new stream.
  void reset() { reader_.clearInput(true); }

 private:
  bool readAvailable();

  QTcpSocket& socket_;
  FrameReader reader_;
};
