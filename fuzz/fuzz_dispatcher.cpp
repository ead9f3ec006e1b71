// The record walk over one payload with a window whose answers come from the input, against a
// model of the walk: the same treatments must be called, in the same order, on the same records.
// Every pointer and size handed to the window must lie inside the payload, which sits in a
// buffer of its own size.
//
// Byte 0: n, then n control bytes, then the payload. Each record takes the next control byte:
// bit 0 answers whether the Recorder tab is shown, bit 1 whether a scan runs. A Recorder record
// then takes two more control bytes, v (little-endian), and occupies v % (remaining + 2) bytes:
// 0 ends the walk, remaining + 1 claims more than the payload holds. Control bytes past the end
// read as 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "link/Dispatcher.h"
#include "link/Identification.h"

namespace {

enum class Call { Recorder, Scan, Slot, Identification, State, ClearBusy };

struct Event {
  Call call;
  std::size_t offset;  // of the record or data handed over, in the payload
  std::size_t size;    // bytes handed over (or the device state)
  friend bool operator==(const Event&, const Event&) = default;
};

class Controls {
 public:
  explicit Controls(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint8_t next() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
  std::size_t recordSize(std::size_t remaining) {
    const std::size_t low = next();
    return (low | std::size_t{next()} << 8) % (remaining + 2);
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

class FakeWindow : public DispatchTarget {
 public:
  FakeWindow(const std::vector<std::uint8_t>& controls, const std::vector<std::uint8_t>& payload)
      : controls_(controls), begin_(payload.data()), size_(payload.size()) {}

  bool recorderTabShown() const override {
    routing_ = controls_.next();
    return (routing_ & 1) != 0;
  }
  bool scanActive() const override { return (routing_ & 2) != 0; }

  std::size_t recorderRecord(const std::uint8_t* record, std::size_t remaining) override {
    if (remaining < 4) __builtin_trap();  // the walk promises a whole first word
    log(Call::Recorder, record, remaining);
    return controls_.recordSize(remaining);
  }
  void scanPayload(const std::uint8_t* data, std::size_t size) override {
    log(Call::Scan, data, size);
  }
  void slotBlock(const std::uint8_t* data, std::size_t size) override {
    log(Call::Slot, data, size);
  }
  void identification(const std::uint8_t* record) override {
    log(Call::Identification, record, 8);
    if (identificationText(record).size() < 21) __builtin_trap();
  }
  void setDeviceState(std::int32_t state) override {
    events.push_back({Call::State, 0, static_cast<std::size_t>(state)});
  }
  void clearBusy() override { events.push_back({Call::ClearBusy, 0, 0}); }

  std::vector<Event> events;

 private:
  // The bytes handed over must be the payload's, and are all read here (first and last byte) so
  // that a range reaching past the payload's buffer is caught.
  void log(Call call, const std::uint8_t* p, std::size_t n) {
    if (p < begin_ || n == 0 || n > size_ || static_cast<std::size_t>(p - begin_) > size_ - n)
      __builtin_trap();
    volatile std::uint8_t touch = p[0];
    touch = p[n - 1];
    (void)touch;
    events.push_back({call, static_cast<std::size_t>(p - begin_), n});
  }

  mutable Controls controls_;
  mutable std::uint8_t routing_ = 0;
  const std::uint8_t* begin_;
  std::size_t size_;
};

// The walk: records one after the other, each routed anew; the general treatment by the low 8
// bits of the first word.
std::vector<Event> modelWalk(const std::vector<std::uint8_t>& p,
                             const std::vector<std::uint8_t>& controlBytes) {
  std::vector<Event> events;
  Controls controls(controlBytes);
  std::size_t pos = 0;
  while (p.size() >= 4 && p.size() - pos >= 4) {
    const std::size_t remaining = p.size() - pos;
    const std::uint8_t routing = controls.next();
    if (routing & 1) {
      events.push_back({Call::Recorder, pos, remaining});
      const std::size_t n = controls.recordSize(remaining);
      if (n == 0 || n > remaining) break;
      pos += n;
      continue;
    }
    if (routing & 2) {
      events.push_back({Call::Scan, pos, remaining});
      break;
    }
    const std::uint8_t code = p[pos];
    if (code == 0 || code == 85 || code == 90) {
      events.push_back({Call::State, 0, code});
      pos += 4;
    } else if (code == 2) {
      pos += 4;
    } else if (code == 16) {
      events.push_back({Call::Slot, pos, remaining});
      break;
    } else if (code == 18 || code == 192) {
      if (remaining < 8) break;
      if (code == 18) events.push_back({Call::Identification, pos, 8});
      pos += 8;
    } else {
      events.push_back({Call::State, 0, code});
      events.push_back({Call::ClearBusy, 0, 0});
      break;
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  FuzzInput in(input, size);
  const std::vector<std::uint8_t> controls = in.take(in.byte());
  const std::vector<std::uint8_t> payload = in.rest();  // exactly sized

  FakeWindow window(controls, payload);
  dispatchPayload(payload.data(), payload.size(), window);
  if (window.events != modelWalk(payload, controls)) __builtin_trap();

  // No payload at all: nothing may be called, whatever length comes with it.
  FakeWindow none(controls, payload);
  dispatchPayload(nullptr, payload.size() + 8, none);
  if (!none.events.empty()) __builtin_trap();
  return 0;
}
