// The receive thread: keeps the link up, cuts the incoming stream into frames and posts each
// payload, with its own storage, to the window's RxWindow.
#pragma once

#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link/FlowGate.h"
#include "link/FrameReader.h"
#include "link/LinkClient.h"

// WM_RXDATA: one payload from the device, or the news that its connection is gone. Both travel
// the same queue, so the loss of a connection reaches the window after that connection's last
// payload. A payload carries its place in the flow (its credit) until the window is done with it.
class RxDataEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 100);
  RxDataEvent(std::vector<std::uint8_t> payload, std::uint64_t connection,
              FlowGate::Credit credit = {})
      : QEvent(kType),
        payload_(std::move(payload)),
        connection_(connection),
        credit_(std::move(credit)) {}
  static RxDataEvent* connectionLost(std::uint64_t connection) {
    auto* event = new RxDataEvent({}, connection);
    event->lost_ = true;
    return event;
  }
  std::vector<std::uint8_t>& payload() { return payload_; }
  std::uint64_t connection() const { return connection_; }
  bool lost() const { return lost_; }
  FlowGate::Credit takeCredit() { return std::move(credit_); }

 private:
  std::vector<std::uint8_t> payload_;
  std::uint64_t connection_;
  FlowGate::Credit credit_;
  bool lost_ = false;
};

class TReThread : public QThread {
  Q_OBJECT
 public:
  struct Shared {
    LinkClient& link;
    const std::atomic<bool>& linkEnabled;
    const std::atomic<bool>& closing;
    QObject& rxWindow;
    std::function<LinkSettings()> settings;  // the form's TCPC settings, for a rebuild
  };
  explicit TReThread(Shared shared);
  ~TReThread() override;

  // Payloads posted so far (for the benchmarks and tests).
  std::uint64_t framesDelivered() const { return delivered_.load(); }
  // At most this many payloads are posted and not yet treated by the window; the thread reads
  // no further until the window has taken some. Far more than any exchange has on its way (a
  // scan streams eight columns ahead), and few enough that the window treats them all in a few
  // milliseconds (64 of the largest frames: half a MiB, 130 000 records).
  static constexpr std::size_t kPayloadsInFlight = 64;
  std::size_t payloadsInFlight() const { return gate_->outstanding(); }
  // Bytes of a frame that has not ended wait in the reader (or the stream is out of step), as of
  // the thread's last pass (any thread). An answer that is owed and never comes then may be
  // stuck behind a bogus length word.
  bool midFrame() const { return midFrame_.load(); }
  // Asks the thread to end and cuts short any pause it is in (any thread).
  void stop();
  // Cuts short a pause so that the thread looks at the flags again (any thread).
  void wake();

 protected:
  void run() override;

 private:
  void readingPass();
  // Forgets the bytes and framing of the connection that is gone.
  void resetReader();
  // Throws when the stream has been out of step for too long or too many bytes.
  void checkAlignment();
  // Closes the connection, forgets its bytes and tells the window.
  void dropConnection();
  void rebuildLink();
  void pauseAfterRefusal(std::chrono::steady_clock::time_point started);
  // Sleeps up to ms, or until wake() or stop(); one wait, not a loop of short sleeps.
  void pause(std::chrono::milliseconds ms);
  bool stopping() const;

  Shared shared_;
  FrameReader reader_;
  std::vector<std::uint8_t> chunk_;
  bool streaming_ = false;        // the last read before a poll found bytes
  std::uint64_t connection_ = 0;  // the number of the connection being read
  std::optional<std::chrono::steady_clock::time_point> unalignedSince_;
  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<bool> midFrame_{false};
  std::shared_ptr<FlowGate> gate_ = std::make_shared<FlowGate>(kPayloadsInFlight);
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  bool wakeRequested_ = false;  // under pauseMutex_
};
