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
#include <mutex>
#include <optional>
#include <vector>

#include "link/FrameReader.h"
#include "link/LinkClient.h"

// WM_RXDATA: one payload from the device, or the news that its connection is gone. Both travel
// the same queue, so the loss of a connection reaches the window after that connection's last
// payload.
class RxDataEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 100);
  RxDataEvent(std::vector<std::uint8_t> payload, std::uint64_t connection)
      : QEvent(kType), payload_(std::move(payload)), connection_(connection) {}
  static RxDataEvent* connectionLost(std::uint64_t connection) {
    auto* event = new RxDataEvent({}, connection);
    event->lost_ = true;
    return event;
  }
  std::vector<std::uint8_t>& payload() { return payload_; }
  std::uint64_t connection() const { return connection_; }
  bool lost() const { return lost_; }

 private:
  std::vector<std::uint8_t> payload_;
  std::uint64_t connection_;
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
  // Asks the thread to end and cuts short any pause it is in (any thread).
  void stop();
  // Cuts short a pause so that the thread looks at the flags again (any thread).
  void wake();

 protected:
  void run() override;

 private:
  void readingPass();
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
  bool streaming_ = false;  // the last read before a poll found bytes
  std::uint64_t connection_ = 0;  // the number of the connection being read
  std::optional<std::chrono::steady_clock::time_point> unalignedSince_;
  std::atomic<std::uint64_t> delivered_{0};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  bool wakeRequested_ = false;  // under pauseMutex_
};
