// Reads a fuzz input front to back. Past its end every read gives zero, so a cut input is still
// a complete case and hand-made seeds stay short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t left() const { return size_ - pos_; }

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t le16() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
  std::uint32_t le32() {
    const std::uint32_t low = le16();
    return low | (static_cast<std::uint32_t>(le16()) << 16);
  }

  // Up to n bytes, fewer when the input ends first.
  std::vector<std::uint8_t> take(std::size_t n) {
    n = std::min(n, left());
    std::vector<std::uint8_t> bytes(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return bytes;
  }
  std::vector<std::uint8_t> rest() { return take(left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};
