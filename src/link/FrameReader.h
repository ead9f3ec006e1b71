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

 private:
  void readLengthWord();
  void compact();

  std::vector<std::uint8_t> buffer_;
  std::size_t readPos_ = 0;
  std::int64_t pending_ = kAtBoundary;
};
