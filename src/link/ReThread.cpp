#include "link/ReThread.h"

#include <QCoreApplication>
#include <chrono>
#include <exception>

#include "link/TsanAnnotate.h"
#include "link/Wire.h"

namespace {
constexpr int kReadWaitMs = 123;   // how long one pass waits for bytes while connected
constexpr int kIdleSleepMs = 111;  // one pass while the link is disabled
constexpr int kMinConnectCycleMs = 250;
constexpr std::size_t kChunk = 64 * 1024;
// A stream out of step after a bad length word gets this long, and this many bytes, to line up
// again before the connection is rebuilt: stepping alone may never find the frames again.
constexpr auto kRealignTime = std::chrono::seconds(3);
constexpr std::size_t kRealignBytes = wire::kFrameHeaderSize + wire::kMaxPayload;

// A read that failed or found the connection closed: recovery path 1.
struct ReadFailure {};
}  // namespace

TReThread::TReThread(Shared shared) : shared_(std::move(shared)), chunk_(kChunk) {}

TReThread::~TReThread() {
  stop();
  wait();
  tsanAcquire(this);  // pairs with the release at the end of run()
}

void TReThread::stop() {
  requestInterruption();
  wake();
}

void TReThread::wake() {
  {
    std::lock_guard lock(pauseMutex_);
    wakeRequested_ = true;
  }
  pauseWake_.notify_all();
  gate_->interrupt();  // also a wait for the window to take what it has
}

void TReThread::pause(std::chrono::milliseconds ms) {
  std::unique_lock lock(pauseMutex_);
  pauseWake_.wait_for(lock, ms, [this] { return wakeRequested_ || isInterruptionRequested(); });
  wakeRequested_ = false;
}

void TReThread::pauseAfterRefusal(std::chrono::steady_clock::time_point started) {
  // A refused connect returns at once; without a pause the thread would spin on the CPU.
  const auto until = started + std::chrono::milliseconds(kMinConnectCycleMs);
  const auto left = until - std::chrono::steady_clock::now();
  if (!stopping() && left > std::chrono::steady_clock::duration::zero()) {
    pause(std::chrono::duration_cast<std::chrono::milliseconds>(left) +
          std::chrono::milliseconds(1));
  }
}

bool TReThread::stopping() const { return isInterruptionRequested() || shared_.closing.load(); }

void TReThread::resetReader() {
  // A frame cut off by a failure must not be completed from another connection's bytes.
  reader_.clearInput(true);
  unalignedSince_.reset();
  streaming_ = false;
  midFrame_ = false;
}

void TReThread::dropConnection() {
  resetReader();
  const bool wasOpen = shared_.link.connected();
  shared_.link.disconnect();
  if (wasOpen && !stopping()) {
    auto* event = RxDataEvent::connectionLost(connection_);
    tsanRelease(event);
    QCoreApplication::postEvent(&shared_.rxWindow, event);
  }
}

void TReThread::rebuildLink() {
  dropConnection();
  shared_.link.rebuild(shared_.settings());
}

void TReThread::checkAlignment() {
  if (reader_.aligned()) {
    unalignedSince_.reset();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!unalignedSince_) unalignedSince_ = now;
  if (reader_.unalignedBytes() > kRealignBytes ||
      (now - *unalignedSince_ > kRealignTime && !reader_.restingAfterFrame())) {
    throw ReadFailure{};
  }
}

void TReThread::readingPass() {
  bool progressed = false;
  // A window that is closing takes no more frames.
  if (stopping()) return;
  const auto post = [this, &progressed](std::vector<std::uint8_t>&& payload) {
    if (stopping()) return;
    // Back-pressure: while the window has not taken what it has, nothing more is read.
    FlowGate::Credit credit = gate_->take([this] { return stopping(); });
    if (!credit) return;
    progressed = true;
    ++delivered_;
    auto* event = new RxDataEvent(std::move(payload), connection_, std::move(credit));
    tsanRelease(event);
    QCoreApplication::postEvent(&shared_.rxWindow, event);
  };
  // Frames already buffered go out without waiting for the socket again.
  reader_.drain(post);
  if (progressed) return;

  // While the device streams, bytes are usually there already: read before waiting. When it
  // answers one command at a time, a read before the wait would find nothing: wait first.
  long n = streaming_ ? shared_.link.read(chunk_.data(), chunk_.size()) : -2;
  if (n == -2) {
    n = shared_.link.readWithin(chunk_.data(), chunk_.size(), kReadWaitMs);
    if (stopping() || n == -2) return;
  }
  if (n == 0 || n == -1) throw ReadFailure{};
  reader_.append(chunk_.data(), static_cast<std::size_t>(n));
  std::size_t frames = 0;
  reader_.drain([&](std::vector<std::uint8_t>&& payload) {
    ++frames;
    post(std::move(payload));
  });
  // More than one frame in a read, or a frame still incomplete: the device is streaming.
  streaming_ = frames != 1 || reader_.buffered() > 0;
}

void TReThread::run() {
  while (!isInterruptionRequested()) {
    try {
      if (shared_.closing.load()) {
        // The window is going away: no more connecting or reading, only waiting for the end.
        pause(std::chrono::milliseconds(kIdleSleepMs));
      } else if (shared_.linkEnabled.load()) {
        if (shared_.link.connected()) {
          try {
            readingPass();
            midFrame_ = reader_.buffered() > 0 ||
                        reader_.pendingLength() != FrameReader::kAtBoundary || !reader_.aligned();
            checkAlignment();
          } catch (const ReadFailure&) {
            dropConnection();
            if (!shared_.closing.load()) rebuildLink();
          }
        } else {
          // The window may have dropped the connection itself: its bytes go with it.
          resetReader();
          const auto started = std::chrono::steady_clock::now();
          if (shared_.link.connect([this] { return stopping(); })) {
            connection_ = shared_.link.connection();
          } else {
            if (!shared_.closing.load()) rebuildLink();
            pauseAfterRefusal(started);
          }
        }
      } else if (shared_.link.connected()) {
        dropConnection();
      } else {
        pause(std::chrono::milliseconds(kIdleSleepMs));
      }
    } catch (const std::exception&) {
      if (!shared_.closing.load()) rebuildLink();
    }
  }
  shared_.link.disconnect();
  tsanRelease(this);
}
