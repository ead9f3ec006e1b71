#include "device/Synchronisation.h"

#include <array>

#include "device/DeviceChannel.h"
#include "link/Identification.h"
#include "link/Verdicts.h"
#include "link/Wire.h"

bool Synchronisation::runsSoftware() const { return answer_ == wire::kRecSoftware; }
bool Synchronisation::runsFactoryImage() const { return answer_ == wire::kRecFactory; }

// The window's routing holds here too: on the Recorder page the probe's answer is a Recorder
// record.
bool Synchronisation::recorderTabShown() const { return recorderShown_; }

std::size_t Synchronisation::recorderRecord(const std::uint8_t*, std::size_t) {
  heard_ = true;  // the answer came, and the page does not take it
  return 0;
}

void Synchronisation::identification(const std::uint8_t* record) {
  identificationText_ = QString::fromStdString(::identificationText(record));
}

Outcome Synchronisation::run(DeviceChannel& channel) {
  recorderShown_ = channel.recorderShown() && !everyPage_;
  answer_ = -1;
  identificationText_.clear();
  heard_ = false;
  owed_ = Owed::Nothing;
  Busy = verdict::kWaiting;
  DeviceState = verdict::kAwaitingAnswer;
  const std::array<std::uint8_t, 1> probe{wire::kCmdProbe};
  auto wait = channel.exchange(probe, [this] {
    return DeviceState == verdict::kAwaitingAnswer && Busy == verdict::kWaiting;
  });
  if (wait != DeviceChannel::Answered) {
    // A probe that got no answer at all may get it late; one the page did not take owes none.
    if (wait == DeviceChannel::TimedOut && !heard_) owed_ = Owed::OneAnswer;
    return endedBy(wait, timeoutText());
  }
  answer_ = DeviceState;
  if (!runsSoftware() && !runsFactoryImage()) return {Outcome::Ending::Done, QString()};

  const std::array<std::uint8_t, 1> identify{wire::kCmdIdentify};
  if (!waitForIdentification_) {
    if (!channel.send(identify)) return endedBy(channel.sendFailure(), timeoutText());
    owed_ = Owed::Identification;
    return {Outcome::Ending::Done, QString()};
  }
  Busy = verdict::kWaiting;
  wait = channel.exchange(
      identify, [this] { return identificationText_.isEmpty() && Busy == verdict::kWaiting; });
  if (wait != DeviceChannel::Answered) {
    if (wait == DeviceChannel::TimedOut) owed_ = Owed::Identification;
    return endedBy(wait, timeoutText());
  }
  return {Outcome::Ending::Done, QString()};
}
