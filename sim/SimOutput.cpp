// The simulator's answers on their way out: framing with its fault switches, and the timing of
// the socket writes (gaps, split frames, latency).
#include <algorithm>

#include "DeviceSimulator.h"
#include "SimInternal.h"
#include "SimSocket.h"
#include "link/Wire.h"

namespace sim {

namespace {

using detail::Clock;
using detail::Micros;

// Long enough for the pieces of a split frame to travel as separate TCP segments.
constexpr Micros kSegmentGap{200};
// The broken length word must reach the program on its own, before the real frame follows,
// or the program's resynchronisation would discard both together.
constexpr Micros kBadLengthGap{20000};
// A record 192's unused second word: a code the program would act on if it did not skip it.
constexpr std::uint8_t kSkipWordFiller = 7;

}  // namespace

// The front chunk goes after its gap behind the previous write, and never before its due time.
void DeviceSimulator::Impl::scheduleFront() {
  due = std::max(Clock::now() + out.front().gap, out.front().notBefore);
}

void DeviceSimulator::Impl::flush() {
  while (!out.empty() && client) {
    if (Clock::now() < due) return;
    Chunk& chunk = out.front();
    const long n =
        net::send(client, chunk.bytes.data() + chunk.offset, chunk.bytes.size() - chunk.offset);
    if (n < 0) {
      if (n == net::kFailed) closeClient();
      return;
    }
    chunk.offset += static_cast<std::size_t>(n);
    if (chunk.offset < chunk.bytes.size()) continue;
    const bool close = chunk.closeAfter;
    out.pop_front();
    if (close) {
      closeClient();
      return;
    }
    if (!out.empty()) scheduleFront();
  }
}

void DeviceSimulator::Impl::emit(Bytes payload, Micros gap, bool general) {
  if (config.silent) return;
  if (general && config.packRecords) {
    const std::uint8_t extra[] = {wire::kRecNoOp,  0, 0, 0, wire::kRecSkipWord, 0, 0, 0,
                                  kSkipWordFiller, 0, 0, 0};
    payload.insert(payload.begin(), std::begin(extra), std::end(extra));
  }
  if (config.badLengthOnce) {
    config.badLengthOnce = false;
    round.push_back({{7, 0, 0, 0, 0xA5, 0xC3, 0x5A, 0x3C}, gap, true});
    gap = kBadLengthGap;
  }
  Frame frame{Bytes(wire::kFrameHeaderSize + payload.size()), gap, false};
  wire::writeLe32(frame.bytes.data(), static_cast<std::uint32_t>(frame.bytes.size()));
  std::copy(payload.begin(), payload.end(), frame.bytes.begin() + wire::kFrameHeaderSize);
  if (!config.garbageOnce.empty()) {
    // In the same write as the frame, as if the device had garbled the frame's front.
    frame.bytes.insert(frame.bytes.begin(), config.garbageOnce.begin(), config.garbageOnce.end());
    config.garbageOnce.clear();
  }
  if (config.delayNextAnswerMs > 0) {
    frame.gap += std::chrono::milliseconds(config.delayNextAnswerMs);
    frame.separate = true;
    config.delayNextAnswerMs = 0;
  }
  if (config.cutNextAnswerAt >= 0) {
    frame.bytes.resize(
        std::min(frame.bytes.size(), static_cast<std::size_t>(config.cutNextAnswerAt)));
    frame.closeAfter = frame.separate = true;
    config.cutNextAnswerAt = -1;
  }
  round.push_back(std::move(frame));
}

void DeviceSimulator::Impl::answer(int code, Micros gap) {
  if (code < 0) return;  // a negative answer code means: say nothing
  emit({static_cast<std::uint8_t>(code), 0, 0, 0}, gap, true);
}

// Turns the answers of one read into socket writes.
void DeviceSimulator::Impl::commit() {
  std::vector<Chunk> writes;
  bool mergeable = false;
  for (Frame& frame : round) {
    if (config.packRecords && mergeable && !frame.separate && frame.gap.count() == 0) {
      auto& bytes = writes.back().bytes;
      bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.end());
    } else {
      writes.push_back({std::move(frame.bytes), 0, frame.gap, {}, frame.closeAfter});
    }
    mergeable = !frame.separate;
  }
  round.clear();

  const bool wasEmpty = out.empty();
  const std::size_t queued = out.size();
  const Clock::time_point notBefore = readTime + Micros{std::max(0, config.latencyUs)};
  for (Chunk& write : writes) {
    if (config.maxSegment == 0 || write.bytes.size() <= 1) {
      write.notBefore = notBefore;
      out.push_back(std::move(write));
      continue;
    }
    std::uniform_int_distribution<std::size_t> length(1, config.maxSegment);
    Micros gap = write.gap;
    for (std::size_t at = 0; at < write.bytes.size();) {
      const std::size_t n = std::min(length(segmentRandom), write.bytes.size() - at);
      out.push_back({Bytes(write.bytes.begin() + static_cast<long>(at),
                           write.bytes.begin() + static_cast<long>(at + n)),
                     0, gap, notBefore, write.closeAfter && at + n == write.bytes.size()});
      at += n;
      gap = kSegmentGap;
    }
  }
  stats.answerWrites += out.size() - queued;
  if (wasEmpty && !out.empty()) scheduleFront();
}

// Keeps the flood going: one more batch whenever the previous one has gone out.
void DeviceSimulator::Impl::topUpFlood() {
  // `flooding` changes on this thread only; the switch itself may change on any.
  if (!client || !out.empty() || !flooding) return;
  std::size_t floodPayload = 0;
  std::uint16_t parameter = 0;
  // About 64 KiB a batch, whatever the frames' size.
  std::size_t frameBytes = 0;
  std::size_t frames = 0;
  {
    std::lock_guard lock(mutex);
    if (!config.flood) return;
    floodPayload = std::max<std::size_t>(4, config.floodPayloadBytes / 4 * 4);
    parameter = config.floodParameter;
    frameBytes = wire::kFrameHeaderSize + floodPayload;
    frames = (65536 + frameBytes - 1) / frameBytes;
    stats.floodRecords += frames * floodPayload / 4;
  }
  Bytes batch;
  batch.reserve(frames * frameBytes);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t at = batch.size();
    batch.resize(at + frameBytes, 0);
    wire::writeLe32(&batch[at], static_cast<std::uint32_t>(frameBytes));
    for (std::size_t r = 0; r < floodPayload; r += 4) {
      wire::writeLe32(&batch[at + wire::kFrameHeaderSize + r],
                      wire::kRecNoOp | std::uint32_t{parameter} << 16);
    }
  }
  out.push_back({std::move(batch), 0, Micros{0}, {}, false});
  scheduleFront();
}

}  // namespace sim
