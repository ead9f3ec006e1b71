#include "link/FrameReader.h"

#include "link/Wire.h"

void FrameReader::append(const std::uint8_t* data, std::size_t size) {
  compact();
  buffer_.insert(buffer_.end(), data, data + size);
}

void FrameReader::compact() {
  // Keep the buffer from growing without bound while frames are consumed from its front.
  if (readPos_ == buffer_.size()) {
    buffer_.clear();
    readPos_ = 0;
  } else if (readPos_ > 65536 && readPos_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_));
    readPos_ = 0;
  }
}

void FrameReader::clearInput(bool resetFraming) {
  buffer_.clear();
  readPos_ = 0;
  if (resetFraming) {
    pending_ = kAtBoundary;
    aligned_ = true;
    confirmations_ = 0;
    skipped_ = tentative_ = 0;
  }
}

void FrameReader::noteRejection(std::size_t dropped) {
  aligned_ = false;
  confirmations_ = 0;
  // Frames taken since the last rejection were not in step after all.
  skipped_ += tentative_ + dropped;
  tentative_ = 0;
}

void FrameReader::noteFrame(std::size_t size) {
  if (aligned_) return;
  tentative_ += wire::kFrameHeaderSize + size;
  if (++confirmations_ >= kConfirmingFrames) {
    aligned_ = true;
    confirmations_ = 0;
    skipped_ = tentative_ = 0;
  }
}

void FrameReader::readLengthWord() {
  const std::uint32_t length = wire::readLe32(buffer_.data() + readPos_);
  readPos_ += wire::kFrameHeaderSize;
  pending_ = static_cast<std::int64_t>(length) - static_cast<std::int64_t>(wire::kFrameHeaderSize);
  if (pending_ < static_cast<std::int64_t>(wire::kMinPayload) ||
      pending_ > static_cast<std::int64_t>(wire::kMaxPayload)) {
    // Garbage length: nothing buffered can be trusted any more.
    noteRejection(wire::kFrameHeaderSize + buffered());
    clearInput(false);
    pending_ = kResynchronising;
  }
}

bool FrameReader::step(std::vector<std::uint8_t>* payload) {
  const std::size_t waiting = buffered();
  if (pending_ == kAtBoundary) {
    // A frame cut at an odd byte simply waits for the rest of its length word.
    if (waiting < wire::kFrameHeaderSize) return false;
    readLengthWord();
    return true;
  }
  if (pending_ == kResynchronising) {
    if (waiting >= wire::kFrameHeaderSize && waiting % 4 == 0) {
      readLengthWord();
      return true;
    }
    if (waiting == 0) return false;
    // Step over one byte at a time until the stream lines up with 32-bit words again.
    payload->assign(buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_),
                    buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_) + 1);
    ++readPos_;
    if (!aligned_) ++skipped_;
    pending_ = kAtBoundary;
    return true;
  }
  const auto need = static_cast<std::size_t>(pending_);
  if (waiting < need) return false;
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_);
  payload->assign(begin, begin + static_cast<std::ptrdiff_t>(need));
  readPos_ += need;
  pending_ = kAtBoundary;
  noteFrame(need);
  return true;
}
