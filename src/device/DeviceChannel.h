// What an operation sees of the link while it runs on the device thread: send a command, arm the
// time-out, and treat the device's answers until the operation has what it waits for.
#pragma once

#include <QDeadlineTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class PayloadSource;
class DeviceOperation;

class DeviceChannel {
 public:
  // How a wait ended.
  enum Wait {
    Answered,     // the operation stopped waiting (keepWaiting() turned false)
    TimedOut,     // the time-out ran out first
    LinkLost,     // the connection went away, or was taken down (Find WLAN Connection)
    Cancelled,    // the operation was cancelled
    WriteFailed,  // a command could not be passed on: the connection is done for
  };
  static constexpr int kTimeoutMs = 5000;

  DeviceChannel(PayloadSource& link, DeviceOperation& operation, bool recorderShown);

  // The one step of every exchange: sends the command (nothing when it is empty), arms the
  // time-out and treats answers one payload at a time until keepWaiting() is false.
  Wait exchange(std::span<const std::uint8_t> command, const std::function<bool()>& keepWaiting,
                int timeoutMs = kTimeoutMs);
  // The same without a command.
  Wait waitWhile(const std::function<bool()>& keepWaiting);
  // Treats the payloads that have already arrived, without waiting for more; false when the
  // link went away meanwhile.
  bool treatArrived(const std::function<bool()>& keepTreating);

  // A command without a wait (acknowledgements, a cancel). False when it did not go out; then
  // sendFailure() says why (LinkLost or WriteFailed).
  bool send(std::span<const std::uint8_t> command);
  Wait sendFailure() const { return sendFailure_; }
  // Restarts the time-out (an answer that says the device is busy, a tick of a long wait).
  void rearm(int timeoutMs = kTimeoutMs) { deadline_.setRemainingTime(timeoutMs); }
  void disarm() { deadline_ = QDeadlineTimer(QDeadlineTimer::Forever); }
  bool armed() const { return !deadline_.isForever(); }
  // Whether the Recorder page is shown in the window (it decides where a record goes).
  bool recorderShown() const { return recorderShown_; }

 private:
  void treat(const std::vector<std::uint8_t>& payload);

  PayloadSource& link_;
  DeviceOperation& operation_;
  bool recorderShown_;
  QDeadlineTimer deadline_{QDeadlineTimer::Forever};
  Wait sendFailure_ = WriteFailed;
  std::vector<std::uint8_t> payload_;
};
