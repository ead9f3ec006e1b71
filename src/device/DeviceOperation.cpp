#include "device/DeviceOperation.h"

#include "device/Announcement.h"
#include "device/DeviceChannel.h"

namespace {
constexpr qint64 kReportIntervalMs = 100;
}

QString connectionLostText() { return QStringLiteral("Connection to the device lost!"); }
QString timeoutText() { return QStringLiteral("Timeout: Device doesn't respond!"); }

DeviceOperation::DeviceOperation(QObject* parent) : QObject(parent) {
  qRegisterMetaType<Outcome>();
  qRegisterMetaType<Progress>();
}

DeviceOperation::~DeviceOperation() = default;

void DeviceOperation::execute(DeviceChannel& channel) {
  channel_ = &channel;
  expired_.store(false);
  interrupt_.store(cancelled());
  Busy = 0;
  DeviceState = 0;
  reported_ = false;
  held_.reset();
  outcome_ = cancelled() ? Outcome{Outcome::Ending::Cancelled, QString()} : run(channel);
  channel_ = nullptr;
}

bool DeviceOperation::progressDue() const {
  return !reported_ || sinceReport_.elapsed() >= kReportIntervalMs;
}

bool DeviceOperation::reportProgress(const Progress& p, bool exact) {
  if (!exact && !progressDue()) {
    if (!held_) heldDue_.setRemainingTime(kReportIntervalMs - sinceReport_.elapsed());
    held_ = p;
    // A held picture would share the operation's image, and the next pixel drawn would copy it
    // whole; the figures are what a held report is for.
    held_->picture = QImage();
    return false;
  }
  held_.reset();
  reported_ = true;
  sinceReport_.start();
  post([this, p] { emit progressed(p); });
  return true;
}

void DeviceOperation::releaseHeldProgress() {
  if (!held_) return;
  const Progress p = std::move(*held_);
  reportProgress(p, true);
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
    case DeviceChannel::TimedOut:
      return {Outcome::Ending::TimedOut, timeoutText};
    default:
      return {Outcome::Ending::Failed, timeoutText};
  }
}
