#include "device/Synchronisation.h"

#include <array>

#include "device/DeviceChannel.h"
#include "link/Identification.h"
#include "link/Wire.h"

bool Synchronisation::runsSoftware() const { return answer_ == wire::kRecSoftware; }
bool Synchronisation::runsFactoryImage() const { return answer_ == wire::kRecFactory; }

// The window's routing holds here too: on the Recorder page the probe's answer is a Recorder
// record.
bool Synchronisation::recorderTabShown() const { return recorderShown_; }

void Synchronisation::identification(const std::uint8_t* record) {
  identificationText_ = QString::fromStdString(::identificationText(record));
}

Outcome Synchronisation::run(DeviceChannel& channel) {
  recorderShown_ = channel.recorderShown();
  answer_ = -1;
  identificationText_.clear();
  Busy = 1;
  DeviceState = -1;
  const std::array<std::uint8_t, 1> probe{wire::kCmdProbe};
  auto wait = channel.exchange(probe, [this] { return DeviceState == -1 && Busy == 1; });
  if (wait != DeviceChannel::Answered) return endedBy(wait, timeoutText());
  answer_ = DeviceState;
  if (!runsSoftware() && !runsFactoryImage()) return {Outcome::Ending::Done, QString()};

  const std::array<std::uint8_t, 1> identify{wire::kCmdIdentify};
  Busy = 1;
  wait = channel.exchange(identify, [this] { return identificationText_.isEmpty() && Busy == 1; });
  if (wait != DeviceChannel::Answered) return endedBy(wait, timeoutText());
  return {Outcome::Ending::Done, QString()};
}
