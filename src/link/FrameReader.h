// Cuts the device's byte stream into frames and hands out their payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameReader {
 public:
  // Pending-length values besides a payload length.
  static constexpr std::int64_t kAtBoundary = 0;
  static constexpr std::int64_t kResynchronising = 1;

  void append(const std::uint8_t* data, std::size_t size);

  // One framing step on the buffered bytes. Returns false when nothing can be done until more
  // bytes arrive. A completed payload is moved into *payload (which is then non-empty).
  bool step(std::vector<std::uint8_t>* payload);

  // Runs steps until no progress; calls sink(std::vector<uint8_t>&&) for every payload in order.
  template <class Sink>
  void drain(Sink&& sink) {
    std::vector<std::uint8_t> payload;
    while (step(&payload)) {
      if (!payload.empty()) sink(std::move(payload));
      payload.clear();
    }
  }

  // Drops the buffered bytes (the connection they came from is gone) and, when resetFraming,
  // the half-read frame too.
  void clearInput(bool resetFraming);

  std::size_t buffered() const { return buffer_.size() - readPos_; }
  std::int64_t pendingLength() const { return pending_; }

  // After a rejected length word the stream counts as out of step until two frames in a row
  // have been read whole. unalignedBytes() counts what was thrown away or stepped over since the
  // first rejection (frames read before a further rejection included); 0 while in step. The
  // caller decides when that is too much and rebuilds the connection.
  bool aligned() const { return aligned_; }
  // Out of step, but the last thing read was a whole frame and nothing waits behind it: the
  // stream may well be in step again, and only the device's next frame can tell.
  bool restingAfterFrame() const {
    return !aligned_ && confirmations_ > 0 && pending_ == kAtBoundary && buffered() == 0;
  }
  std::size_t unalignedBytes() const { return skipped_; }
  static constexpr int kConfirmingFrames = 2;

 private:
  void readLengthWord();
  void compact();
  void noteRejection(std::size_t dropped);
  void noteFrame(std::size_t size);

  std::vector<std::uint8_t> buffer_;
  std::size_t readPos_ = 0;
  std::int64_t pending_ = kAtBoundary;
  bool aligned_ = true;
  int confirmations_ = 0;
  std::size_t skipped_ = 0;    // thrown away or stepped over while out of step
  std::size_t tentative_ = 0;  // taken as frames while out of step, not yet confirmed
};
