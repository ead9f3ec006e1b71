#include "device/DeviceChannel.h"

#include "device/DeviceOperation.h"
#include "device/PayloadSource.h"
#include "link/Dispatcher.h"

DeviceChannel::DeviceChannel(PayloadSource& link, DeviceOperation& operation, bool recorderShown)
    : link_(link), operation_(operation), recorderShown_(recorderShown) {}

bool DeviceChannel::send(std::span<const std::uint8_t> command) {
  // A link taken down while the operation ran carries nothing more of it.
  if (operation_.linkTaken()) {
    sendFailure_ = LinkLost;
    return false;
  }
  sendFailure_ = WriteFailed;
  return link_.send(command.data(), command.size());
}

void DeviceChannel::treat(const std::vector<std::uint8_t>& payload) {
  dispatchPayload(payload.data(), payload.size(), operation_);
}

DeviceChannel::Wait DeviceChannel::exchange(std::span<const std::uint8_t> command,
                                            const std::function<bool()>& keepWaiting,
                                            int timeoutMs) {
  rearm(timeoutMs);
  if (!send(command)) return sendFailure_;
  return waitWhile(keepWaiting);
}

namespace {
// A progress report held back by the throttle may go out this much late: a wait that ends
// sooner than a receive's slice takes a poll and then a receive, and the report's due time
// would cut one wait in five so while an upload runs (two system calls where one does).
constexpr qint64 kHeldReportSlackMs = 20;
}  // namespace

DeviceChannel::Wait DeviceChannel::waitWhile(const std::function<bool()>& keepWaiting) {
  while (keepWaiting()) {
    // A progress report held back by the throttle wakes the wait when it is due (or a slice
    // later); the time-out itself is kept exactly.
    const bool held = operation_.held_;
    QDeadlineTimer wake = deadline_;
    if (held && operation_.heldDue_ < deadline_) {
      const QDeadlineTimer slack(kHeldReportSlackMs);
      wake = operation_.heldDue_ < slack ? (slack < deadline_ ? slack : deadline_)
                                         : operation_.heldDue_;
    }
    switch (link_.next(payload_, wake, operation_.interrupt_)) {
      case PayloadSource::Read::Payload:
        treat(payload_);
        break;
      case PayloadSource::Read::TimedOut:
        if (held && !deadline_.hasExpired()) {
          operation_.releaseHeldProgress();
          break;
        }
        return TimedOut;
      case PayloadSource::Read::Lost:
        return LinkLost;
      case PayloadSource::Read::Cancelled:
        if (operation_.cancelled()) return Cancelled;
        if (operation_.linkTaken()) return LinkLost;
        operation_.interrupt_.store(false);
        if (operation_.expired_.exchange(false)) return TimedOut;
        break;  // a time-out asked for after the last wait had ended
      case PayloadSource::Read::Nothing:
        break;
    }
  }
  return operation_.cancelled() ? Cancelled : Answered;
}

bool DeviceChannel::treatArrived(const std::function<bool()>& keepTreating) {
  while (keepTreating()) {
    const PayloadSource::Read r = link_.arrived(payload_);
    if (r == PayloadSource::Read::Lost) return false;
    if (r != PayloadSource::Read::Payload) break;
    treat(payload_);
  }
  return true;
}
