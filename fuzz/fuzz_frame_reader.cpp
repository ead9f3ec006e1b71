// The framing under any cut of the stream into reads, against two models: one that sees the
// whole stream at once (the payloads must not depend on the cuts up to the first garbage length
// word), and one that follows the reads by stream offsets (exact, also after resynchronising and
// after clearInput).
//
// Byte 0: bit 0 builds the stream from frame specs (else the input after the chunk table is the
// stream itself); bit 1 lets chunk bytes clear the input.
// Byte 1: n, then n chunk bytes, used in turn until the stream is fed; none: one read. A chunk
// byte gives the read size, bits 0-5 plus one, times 2048 when bit 6 is set; with bit 1 of byte 0
// set, bit 7 clears the input before the read, resetting the framing when bit 0 is set. The 256th
// read takes all that is left, to keep a run short.
// Frame specs: 0x00-0x7F with one more byte: a frame of 4 + (15-bit value % 8197) payload bytes;
// 0x80-0xBF: that many (low 6 bits) raw bytes from the input; 0xC0-0xFF: 1 to 64 more frames of
// the last frame's length. At most 512 frames and a little over 72 KiB are built. Generated
// payloads start with their frame number, so a payload that is lost, repeated or reordered shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "link/FrameReader.h"
#include "link/Wire.h"

namespace {

constexpr std::size_t kMinPayload = 4, kMaxPayload = 8200, kHeader = 4;
// Large enough that the bytes consumed at the front of the buffer pass 64 KiB.
constexpr std::size_t kMaxStream = 72 * 1024;
constexpr std::uint32_t kMaxFrames = 512;
constexpr std::size_t kMaxReads = 256;

using Span = std::pair<std::size_t, std::size_t>;  // offset and length in the stream

bool lengthAccepted(std::uint32_t lengthWord) {
  const std::int64_t payload = std::int64_t{lengthWord} - std::int64_t{kHeader};
  return payload >= std::int64_t{kMinPayload} && payload <= std::int64_t{kMaxPayload};
}

// The stream seen at once: frames one after the other until a garbage length word (which throws
// away everything behind it) or a frame that has not fully arrived.
struct WholeStream {
  std::vector<Span> payloads;
  bool garbage = false;
};

WholeStream wholeStream(const std::vector<std::uint8_t>& s) {
  WholeStream result;
  std::size_t pos = 0;
  while (s.size() - pos >= kHeader) {
    const std::uint32_t length = wire::readLe32(s.data() + pos);
    if (!lengthAccepted(length)) {
      result.garbage = true;
      break;
    }
    const std::size_t payload = length - kHeader;
    if (s.size() - pos - kHeader < payload) break;
    result.payloads.emplace_back(pos + kHeader, payload);
    pos += length;
  }
  return result;
}

// The reads as stream offsets: bytes [pos, end) have arrived and are not yet taken.
class OffsetModel {
 public:
  explicit OffsetModel(const std::vector<std::uint8_t>& s) : s_(s) {}

  void arrive(std::size_t n) { end_ += n; }
  void clear(bool resetFraming) {
    pos_ = end_;
    if (resetFraming) state_ = State::Boundary;
  }

  void drain(std::vector<Span>& out) {
    for (;;) {
      const std::size_t waiting = end_ - pos_;
      switch (state_) {
        case State::Boundary:
          if (waiting < kHeader) return;
          takeLengthWord();
          break;
        case State::Resync:
          // Length words are looked for only where the waiting bytes line up with 32-bit words;
          // otherwise one byte is stepped over as a one-byte payload.
          if (waiting >= kHeader && waiting % 4 == 0) {
            takeLengthWord();
          } else if (waiting == 0) {
            return;
          } else {
            out.emplace_back(pos_, 1);
            ++pos_;
            state_ = State::Boundary;
          }
          break;
        case State::Body:
          if (waiting < need_) return;
          out.emplace_back(pos_, need_);
          pos_ += need_;
          state_ = State::Boundary;
          break;
      }
    }
  }

  std::size_t buffered() const { return end_ - pos_; }
  std::int64_t pendingLength() const {
    switch (state_) {
      case State::Boundary:
        return 0;
      case State::Resync:
        return 1;
      case State::Body:
        break;
    }
    return static_cast<std::int64_t>(need_);
  }

 private:
  enum class State { Boundary, Resync, Body };

  void takeLengthWord() {
    const std::uint32_t length = wire::readLe32(s_.data() + pos_);
    pos_ += kHeader;
    if (lengthAccepted(length)) {
      need_ = length - kHeader;
      state_ = State::Body;
    } else {
      pos_ = end_;  // nothing that has arrived can be trusted
      state_ = State::Resync;
    }
  }

  const std::vector<std::uint8_t>& s_;
  std::size_t pos_ = 0, end_ = 0, need_ = 0;
  State state_ = State::Boundary;
};

void appendFrame(std::vector<std::uint8_t>& s, std::size_t payload, std::uint32_t number) {
  const std::size_t at = s.size();
  s.resize(at + kHeader + payload);
  wire::writeLe32(s.data() + at, static_cast<std::uint32_t>(kHeader + payload));
  wire::writeLe32(s.data() + at + kHeader, number);
  std::memset(s.data() + at + kHeader + 4, static_cast<int>(number * 131 + 7), payload - 4);
}

std::vector<std::uint8_t> framedStream(FuzzInput& in) {
  std::vector<std::uint8_t> s;
  s.reserve(kMaxStream + kHeader + kMaxPayload);
  std::uint32_t number = 0;
  std::size_t last = kMinPayload;
  while (in.left() > 0 && s.size() < kMaxStream && number < kMaxFrames) {
    const std::uint8_t spec = in.byte();
    if (spec < 0x80) {
      last = kMinPayload + ((std::size_t{spec} << 8 | in.byte()) % (kMaxPayload - kMinPayload + 1));
      appendFrame(s, last, number++);
    } else if (spec < 0xC0) {
      const std::vector<std::uint8_t> raw = in.take(spec & 0x3F);
      s.insert(s.end(), raw.begin(), raw.end());
    } else {
      for (int i = 0; i <= (spec & 0x3F) && s.size() < kMaxStream && number < kMaxFrames; ++i)
        appendFrame(s, last, number++);
    }
  }
  return s;
}

bool samePayload(const std::vector<std::uint8_t>& s, const Span& span,
                 const std::vector<std::uint8_t>& payload) {
  return payload.size() == span.second &&
         std::memcmp(payload.data(), s.data() + span.first, span.second) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  FuzzInput in(input, size);
  const std::uint8_t options = in.byte();
  const bool framed = (options & 1) != 0;
  const bool clearing = (options & 2) != 0;
  const std::vector<std::uint8_t> chunks = in.take(in.byte());
  const std::vector<std::uint8_t> stream = framed ? framedStream(in) : in.rest();

  const WholeStream whole = wholeStream(stream);
  OffsetModel model(stream);
  FrameReader reader;
  std::vector<Span> expected;
  std::size_t delivered = 0;  // payloads so far, over all reads
  std::size_t fed = 0;
  std::size_t chunk = 0;
  do {
    const std::uint8_t c = chunks.empty() ? 0 : chunks[chunk++ % chunks.size()];
    std::size_t n =
        chunks.empty() || chunk == kMaxReads ? stream.size() : std::size_t{(c & 0x3Fu) + 1u};
    if (c & 0x40) n *= 2048;
    n = std::min(n, stream.size() - fed);
    if (clearing && (c & 0x80)) {
      reader.clearInput((c & 1) != 0);
      model.clear((c & 1) != 0);
    }
    // A read of its own, so that a read past what has arrived is caught.
    const std::vector<std::uint8_t> read(stream.begin() + static_cast<std::ptrdiff_t>(fed),
                                         stream.begin() + static_cast<std::ptrdiff_t>(fed + n));
    reader.append(read.data(), read.size());
    model.arrive(n);
    fed += n;

    expected.clear();
    model.drain(expected);
    std::size_t got = 0;
    reader.drain([&](std::vector<std::uint8_t>&& payload) {
      if (got >= expected.size() || !samePayload(stream, expected[got], payload)) __builtin_trap();
      ++got;
      // Up to the first garbage length word the cuts change nothing.
      if (!clearing && delivered < whole.payloads.size() &&
          !samePayload(stream, whole.payloads[delivered], payload))
        __builtin_trap();
      ++delivered;
    });
    if (got != expected.size()) __builtin_trap();
  } while (fed < stream.size());

  // Every frame in front of the first garbage length word has arrived whole by now.
  if (!clearing &&
      (delivered < whole.payloads.size() || (!whole.garbage && delivered != whole.payloads.size())))
    __builtin_trap();
  if (reader.buffered() != model.buffered() || reader.pendingLength() != model.pendingLength())
    __builtin_trap();
  return 0;
}
