// One device operation: plain parameters in, throttled progress and one outcome out. It runs on
// the device thread (DeviceSession::start), where the answers arrive, so that no answer waits
// for the window or the command line before the next command goes out. It can be cancelled from
// any thread.
#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

#include "link/Dispatcher.h"

class DeviceChannel;

// How an operation ended, and the text the window reports for it.
struct Outcome {
  enum class Ending {
    Done,       // the operation did what it was asked
    Failed,     // refused by the device, a bad answer, a file not written
    TimedOut,   // the device did not answer within the time-out
    LinkLost,   // the connection it started on went away (or there was none)
    Cancelled,  // by the caller, or because the session closed
  };
  Ending ending = Ending::Failed;
  QString text;
  bool success() const { return ending == Ending::Done; }
};

// What an operation has done so far: `done` of `total` (units are the operation's own), and
// what its page shows besides (a caption, a rate).
struct Progress {
  qint64 done = 0;
  qint64 total = 0;
  int percent = -1;  // the page's bar, 0..100; -1 leaves it as it is
  QString text;
  QImage picture;  // the display image as drawn so far, for operations that draw into it
};

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Progress)

class DeviceOperation : public QObject, protected DispatchTarget {
  Q_OBJECT
 public:
  explicit DeviceOperation(QObject* parent = nullptr);
  ~DeviceOperation() override;

  // Any thread. The operation ends at its next look at the link (within a few tens of ms).
  void cancel() {
    cancelled_.store(true);
    interrupt_.store(true);
  }
  bool cancelled() const { return cancelled_.load(); }
  // Any thread. The wait the operation is in ends now as its time-out would (the window's
  // timer, and tests that do not wait five seconds for it).
  void timeOutNow() {
    expired_.store(true);
    interrupt_.store(true);
  }

  // Any thread. The operation ends at its next look at the link as a lost link ends it, and
  // sends nothing more (Find WLAN Connection takes the link down under it).
  void loseLink() {
    linkTaken_.store(true);
    interrupt_.store(true);
  }
  bool linkTaken() const { return linkTaken_.load(); }

  // What may still arrive for the operation after its end, on a stream that is otherwise in
  // step: the next operation waits a moment for it first, so that it is not taken for its own.
  enum class Owed {
    Unknown,         // nobody knows: a time-out leaves the stream out of step
    Nothing,         // every answer has come
    OneAnswer,       // one answer to a command whose wait timed out
    Identification,  // the identification record, asked for without a wait
  };
  virtual Owed owed() const { return Owed::Unknown; }

  // Valid once finished() has been emitted.
  const Outcome& outcome() const { return outcome_; }

  bool event(QEvent* event) override;

  // Device thread (DeviceSession): runs the operation to its end; the session then announces
  // the outcome with finished(), once it is ready for the next operation.
  void execute(DeviceChannel& channel);
  // Device thread, last of all: announces the outcome with finished() on the operation's thread.
  void announceEnd() {
    post([this] { emit finished(outcome_); });
  }
  // Ends an operation that could not start (no link, another one running) with this outcome.
  void refuse(const Outcome& outcome) { outcome_ = outcome; }

 signals:
  // At most ten times a second while it runs, and once more, exact, before finished().
  void progressed(const Progress& progress);
  void finished(const Outcome& outcome);

 protected:
  // The operation's exchanges; returns its outcome. The channel is also channel() meanwhile.
  virtual Outcome run(DeviceChannel& channel) = 0;
  DeviceChannel& channel() { return *channel_; }

  // The figures as they stand; built only for a report that goes out.
  virtual Progress currentProgress() const { return {}; }
  // Throttled: reports currentProgress() when the last report is 100 ms old (always when exact
  // is set); true when it did. A report held back goes out when its time comes, also while the
  // operation waits for the device, so that a silent device does not leave stale figures on
  // show. Holding one back costs nothing: a column or a block may ask for one each.
  bool reportProgress(bool exact = false);
  // Device thread: runs announce on the operation's own thread (where its signals are heard),
  // with everything written before it visible there.
  void post(std::function<void()> announce);

  // The outcome a wait that did not end by an answer leaves: the time-out's text, the lost
  // link's, or the cancel.
  static Outcome endedBy(int wait, const QString& timeoutText);

  // ---- DispatchTarget: every record is ignored unless the operation takes it ----
  bool recorderTabShown() const override { return false; }
  bool scanActive() const override { return false; }
  std::size_t recorderRecord(const std::uint8_t*, std::size_t) override { return 0; }
  void scanPayload(const std::uint8_t*, std::size_t) override {}
  void slotBlock(const std::uint8_t*, std::size_t) override {}
  void identification(const std::uint8_t*) override {}
  void setDeviceState(std::int32_t state) override { DeviceState = state; }
  void clearBusy() override { Busy = 0; }

  // The form's wait state, for this operation alone.
  std::uint8_t Busy = 0;
  std::int32_t DeviceState = 0;

 private:
  friend class DeviceChannel;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> expired_{false};
  std::atomic<bool> linkTaken_{false};
  // Set with any of the three: what the link's wait watches.
  std::atomic<bool> interrupt_{false};
  DeviceChannel* channel_ = nullptr;
  Outcome outcome_;
  QElapsedTimer sinceReport_;
  // A report was held back by the throttle, and when it is due.
  bool held_ = false;
  QDeadlineTimer heldDue_;
  // DeviceChannel: sends the held report (its time has come).
  void releaseHeldProgress();
};

// The texts every operation shares.
QString connectionLostText();       // "Connection to the device lost!"
QString timeoutText();              // "Timeout: Device doesn't respond!"
QString accessPointNotFoundText();  // "Access Point ZAQ7x not found!": a command not sent
