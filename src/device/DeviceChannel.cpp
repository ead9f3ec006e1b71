#include "device/DeviceChannel.h"

#include "device/DeviceLink.h"
#include "device/DeviceOperation.h"
#include "link/Dispatcher.h"

DeviceChannel::DeviceChannel(DeviceLink& link, DeviceOperation& operation, bool recorderShown)
    : link_(link), operation_(operation), recorderShown_(recorderShown) {}

bool DeviceChannel::send(std::span<const std::uint8_t> command) {
  return link_.send(command.data(), command.size());
}

void DeviceChannel::treat(const std::vector<std::uint8_t>& payload) {
  dispatchPayload(payload.data(), payload.size(), operation_);
}

DeviceChannel::Wait DeviceChannel::exchange(std::span<const std::uint8_t> command,
                                            const std::function<bool()>& keepWaiting,
                                            int timeoutMs) {
  rearm(timeoutMs);
  if (!send(command)) return LinkLost;
  return waitWhile(keepWaiting);
}

DeviceChannel::Wait DeviceChannel::waitWhile(const std::function<bool()>& keepWaiting) {
  while (keepWaiting()) {
    switch (link_.next(payload_, deadline_, operation_.cancelled_)) {
      case DeviceLink::Read::Payload:
        treat(payload_);
        break;
      case DeviceLink::Read::TimedOut:
        return TimedOut;
      case DeviceLink::Read::Lost:
        return LinkLost;
      case DeviceLink::Read::Cancelled:
        return Cancelled;
      case DeviceLink::Read::Nothing:
        break;
    }
  }
  return operation_.cancelled() ? Cancelled : Answered;
}

bool DeviceChannel::treatArrived(const std::function<bool()>& keepTreating) {
  while (keepTreating()) {
    const DeviceLink::Read r = link_.arrived(payload_);
    if (r == DeviceLink::Read::Lost) return false;
    if (r != DeviceLink::Read::Payload) break;
    treat(payload_);
  }
  return true;
}
