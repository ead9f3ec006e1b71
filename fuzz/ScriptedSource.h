// A device whose answers come from a fuzz input instead of a socket: the input is a script of
// entries, each a 16-bit length word (least significant byte first) and what it announces.
//
//   0 .. 0x7FFF     a payload of (word % 8201) bytes, which follow
//   0x8000 .. 0xFFFB a padded payload of ((word & 0x7FFF) % 8201) bytes: a count byte k and k
//                   bytes follow, and the payload is those k bytes repeated (zeros for k = 0), so
//                   that long payloads (a data record, a column) cost a few input bytes
//   0xFFFC          the caller cancels the operation now (a wait with nothing arrived then
//                   ends as cancelled)
//   0xFFFD          the link drops: the command being sent, or any later read, finds it gone
//   0xFFFE          nothing has arrived yet (next() reads on, arrived() reports Nothing)
//   0xFFFF          the time-out runs out now
//
// The end of the input is a lost link, as is a payload cut short by it. Nothing waits: a time-out
// is reported at once, whatever the deadline says. Every payload is handed out in a buffer of
// exactly its own size, so that a read past it is caught by AddressSanitizer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "device/PayloadSource.h"
#include "link/Wire.h"

class ScriptedSource : public PayloadSource {
 public:
  static constexpr std::uint16_t kCancel = 0xFFFC;
  static constexpr std::uint16_t kDrop = 0xFFFD;
  static constexpr std::uint16_t kNothing = 0xFFFE;
  static constexpr std::uint16_t kTimeOut = 0xFFFF;
  static constexpr std::uint16_t kPadded = 0x8000;

  // cancel: what the caller does to cancel the running operation.
  ScriptedSource(std::vector<std::uint8_t> script, std::function<void()> cancel)
      : script_(std::move(script)), cancel_(std::move(cancel)) {}

  // Every command, in the order sent (also those that found the link gone, which are marked).
  struct Command {
    std::vector<std::uint8_t> bytes;
    bool sent;
  };
  const std::vector<Command>& commands() const { return commands_; }
  bool lost() const { return lost_; }

  bool send(const std::uint8_t* data, std::size_t size) override {
    // A drop due now takes the command with it.
    if (!lost_ && peekWord() == kDrop) {
      pos_ += 2;
      lost_ = true;
    }
    commands_.push_back({std::vector<std::uint8_t>(data, data + size), !lost_});
    return !lost_;
  }

  // As the connection does: what has arrived comes first; with nothing there, a cancel ends
  // the wait before the time-out does.
  // A wait without a deadline has no time-out: the script's time-out is a pause there.
  Read next(std::vector<std::uint8_t>& payload, const QDeadlineTimer& deadline,
            const std::atomic<bool>& cancel) override {
    for (;;) {
      const Read r = take(payload, true);
      if (r == Read::Payload || r == Read::Lost) return r;
      if (cancel.load()) return Read::Cancelled;
      if (r == Read::TimedOut && !deadline.isForever()) return r;
    }
  }

  Read arrived(std::vector<std::uint8_t>& payload) override { return take(payload, false); }

 private:
  // The next word, or -1 when fewer than two bytes are left.
  int peekWord() const {
    if (script_.size() - pos_ < 2) return -1;
    return script_[pos_] | (script_[pos_ + 1] << 8);
  }

  // The next payload of the script, Nothing for a pause, TimedOut or Lost. A cancel is done on
  // the way. Without waiting (arrived), a time-out is not consumed: it belongs to the next wait.
  Read take(std::vector<std::uint8_t>& payload, bool waiting) {
    for (;;) {
      if (lost_) return Read::Lost;
      const int word = peekWord();
      if (word < 0) return lose();
      if (!waiting && word == kTimeOut) return Read::Nothing;
      pos_ += 2;
      switch (word) {
        case kTimeOut:
          return Read::TimedOut;
        case kNothing:
          return Read::Nothing;
        case kDrop:
          return lose();
        case kCancel:
          cancel_();
          continue;
        default:
          return payloadOf(static_cast<std::uint16_t>(word), payload);
      }
    }
  }

  Read payloadOf(std::uint16_t word, std::vector<std::uint8_t>& payload) {
    const std::size_t length = (word & 0x7FFFu) % (wire::kMaxPayload + 1);
    // The payload's own buffer of its exact size: a fresh vector, not a reused one whose
    // capacity would hide a read past its end.
    std::vector<std::uint8_t> bytes(length);
    if ((word & kPadded) == 0) {
      if (script_.size() - pos_ < length) return lose();
      std::copy_n(script_.begin() + static_cast<long>(pos_), length, bytes.begin());
      pos_ += length;
    } else {
      if (script_.size() - pos_ < 1) return lose();
      const std::size_t k = script_[pos_++];
      if (script_.size() - pos_ < k) return lose();
      for (std::size_t i = 0; k > 0 && i < length; ++i) bytes[i] = script_[pos_ + i % k];
      pos_ += k;
    }
    payload = std::move(bytes);
    return Read::Payload;
  }

  Read lose() {
    lost_ = true;
    pos_ = script_.size();
    return Read::Lost;
  }

  std::vector<std::uint8_t> script_;
  std::size_t pos_ = 0;
  std::function<void()> cancel_;
  bool lost_ = false;
  std::vector<Command> commands_;
};
