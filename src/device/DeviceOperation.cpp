#include "device/DeviceOperation.h"

#include "device/Announcement.h"
#include "device/DeviceChannel.h"

namespace {
constexpr qint64 kReportIntervalMs = 100;
}

QString connectionLostText() { return QStringLiteral("Connection to the device lost!"); }
QString timeoutText() { return QStringLiteral("Timeout: Device doesn't respond!"); }
QString accessPointNotFoundText() { return QStringLiteral("Access Point ZAQ7x not found!"); }

DeviceOperation::DeviceOperation(QObject* parent) : QObject(parent) {
  qRegisterMetaType<Outcome>();
  qRegisterMetaType<Progress>();
}

DeviceOperation::~DeviceOperation() = default;

void DeviceOperation::execute(DeviceChannel& channel) {
  channel_ = &channel;
  expired_.store(false);
  interrupt_.store(cancelled() || linkTaken());
  Busy = 0;
  DeviceState = 0;
  // The page shows the operation's starting figures itself: the first report is due a report's
  // interval after the start, so that an operation shorter than that hands over only its end
  // (on one core every report the caller hears in between costs the exchanges a thread switch).
  sinceReport_.start();
  held_ = false;
  if (cancelled()) {
    outcome_ = {Outcome::Ending::Cancelled, QString()};
  } else if (linkTaken()) {
    outcome_ = {Outcome::Ending::LinkLost, connectionLostText()};
  } else {
    outcome_ = run(channel);
  }
  channel_ = nullptr;
}

bool DeviceOperation::reportProgress(bool exact) {
  if (!exact) {
    const qint64 since = sinceReport_.elapsed();
    if (since < kReportIntervalMs) {
      if (!held_) heldDue_.setRemainingTime(kReportIntervalMs - since);
      held_ = true;
      return false;
    }
  }
  held_ = false;
  sinceReport_.start();
  post([this, p = currentProgress()] { emit progressed(p); });
  return true;
}

void DeviceOperation::releaseHeldProgress() {
  if (held_) reportProgress(true);
}

void DeviceOperation::post(std::function<void()> announce) {
  Announcement::post(this, std::move(announce));
}

bool DeviceOperation::event(QEvent* event) {
  return Announcement::handle(event) || QObject::event(event);
}

Outcome DeviceOperation::endedBy(int wait, const QString& timeoutText) {
  switch (wait) {
    case DeviceChannel::Cancelled:
      return {Outcome::Ending::Cancelled, QString()};
    case DeviceChannel::LinkLost:
      return {Outcome::Ending::LinkLost, connectionLostText()};
    case DeviceChannel::WriteFailed:
      // The operation ends as on a lost link, and says what the form says of a failed write.
      return {Outcome::Ending::LinkLost, accessPointNotFoundText()};
    case DeviceChannel::TimedOut:
      return {Outcome::Ending::TimedOut, timeoutText};
    default:
      return {Outcome::Ending::Failed, timeoutText};
  }
}
