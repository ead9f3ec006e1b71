// The device as the window and the command line see it: one connection, kept up (reconnecting by
// itself, keep-alive while nothing else talks), and one operation at a time run where the
// connection lives (see Placement). Every call is made from the thread that owns the session; its
// signals arrive there too.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "device/DeviceOperation.h"
#include "link/LinkSettings.h"

class QThread;
class DeviceWorker;

class DeviceSession : public QObject {
  Q_OBJECT
 public:
  // Where the connection lives and the operations run.
  enum class Placement {
    // A thread of its own: the caller's event loop goes on while an operation runs (the window).
    DeviceThread,
    // The caller's thread, which an operation holds until its end, reading the socket itself as
    // a blocking client does: no hand-over between threads per operation (the command line,
    // which has nothing else to do meanwhile). Progress is heard as it is reported; cancel()
    // from another thread or a signal handler.
    CallerThread,
  };
  explicit DeviceSession(const LinkSettings& settings,
                         Placement placement = Placement::DeviceThread, QObject* parent = nullptr);
  // Cancels the running operation and ends the device thread (within a few tens of ms).
  ~DeviceSession() override;
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  const LinkSettings& settings() const { return settings_; }
  // Starts connecting, and reconnecting whenever the connection goes.
  void open();
  // Find WLAN Connection: off drops the connection and stops reconnecting, on starts again.
  void setLinkEnabled(bool enabled);
  bool connected() const { return connected_.load(); }
  // Numbers the connections from 1; 0 before the first.
  std::uint64_t connection() const { return connection_.load(); }

  // Runs the operation on the device thread; its signals come back to this thread, finished()
  // last. False (and the operation is left alone) while another one runs. Without a connection
  // the operation ends at once with the lost-link outcome. The operation must outlive its run.
  // On the caller's thread the operation has ended when this returns.
  bool start(DeviceOperation& operation);
  bool running() const { return running_.load(); }
  // Cancels the running operation, if any.
  void cancel();
  // Ends the running operation's current wait as its time-out would.
  void timeOutNow();
  // Runs the operation and waits for its end in an event loop of this thread, which sleeps until
  // something arrives (it never spins). Returns the outcome.
  Outcome run(DeviceOperation& operation);

  // Whether the window's Recorder page is shown: it decides where a record goes.
  void setRecorderShown(bool shown) { recorderShown_.store(shown); }
  bool recorderShown() const { return recorderShown_.load(); }

 protected:
  bool event(QEvent* event) override;

 signals:
  void linkChanged(bool up);
  // An identification record that arrived between operations.
  void identified(const QString& text);
  // A grip-move record (Recorder page) between operations: move the grip by `distance`.
  void gripMoved(int distance);
  // The operation started last has ended (after its own finished()): another may start now.
  void operationEnded();

 private:
  friend class DeviceWorker;
  LinkSettings settings_;
  std::atomic<bool> connected_{false};
  std::atomic<std::uint64_t> connection_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> recorderShown_{false};
  std::atomic<bool> closing_{false};
  // This thread only; guarded, since the caller may destroy the operation once it has ended.
  QPointer<DeviceOperation> current_;
  // Counts the operations the device thread is done with (their end announced, nothing of them
  // touched any more): run() waits on it when its event loop was told to quit before the end.
  std::mutex endMutex_;
  std::condition_variable endSignal_;
  std::uint64_t started_ = 0;  // this thread only
  std::uint64_t ended_ = 0;    // guarded by endMutex_
  // Blocks this thread until the device thread is done with the operation started as `number`,
  // then hands over what it announced meanwhile.
  void awaitEnd(DeviceOperation& operation, std::uint64_t number);
  // Ends the thread's event loop and waits for it: what was left to delete there goes first.
  struct StopThread {
    void operator()(QThread* thread) const;
  };
  // Deletes the worker on its own thread (its socket and timers belong there).
  struct DeleteWorker {
    void operator()(DeviceWorker* worker) const;
  };
  // Declared in this order so that the worker goes first, while its thread still runs.
  std::unique_ptr<QThread, StopThread> thread_;         // none on the caller's thread
  std::unique_ptr<DeviceWorker, DeleteWorker> worker_;  // lives on thread_, or on the caller's
};
