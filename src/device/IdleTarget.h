// What the device sends between operations, on its way to the session's thread.
#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "device/Announcement.h"
#include "device/DeviceChannel.h"
#include "device/DeviceSession.h"
#include "link/Dispatcher.h"
#include "link/Identification.h"
#include "recorder/RecorderRecord.h"

// What arrives between operations for the session's thread: grip moves add up and the latest
// identification stands, until that thread takes them. One announcement at a time carries
// whatever has gathered, so a device that floods the link while that thread is slow costs one
// pending event and a sum, never a queue.
class IdleMail {
 public:
  // Device thread. True when an announcement must be posted to deliver it (none is pending).
  bool addGripMove(int distance) {
    const std::lock_guard lock(mutex_);
    grip_ += distance;
    return post();
  }
  bool setIdentification(QString text) {
    const std::lock_guard lock(mutex_);
    identification_ = std::move(text);
    return post();
  }
  // The session's thread: what has gathered, and the next arrival posts again.
  void deliver(DeviceSession& session) {
    std::int64_t grip = 0;
    std::optional<QString> identification;
    {
      const std::lock_guard lock(mutex_);
      posted_ = false;
      std::swap(grip, grip_);
      std::swap(identification, identification_);
    }
    if (identification) emit session.identified(*identification);
    // A flood could pass an int's range before it is taken; the grip has no use for more.
    constexpr std::int64_t kMost = std::numeric_limits<int>::max();
    if (grip != 0) emit session.gripMoved(static_cast<int>(std::clamp(grip, -kMost, kMost)));
  }

 private:
  bool post() { return !std::exchange(posted_, true); }

  std::mutex mutex_;
  bool posted_ = false;
  std::int64_t grip_ = 0;
  std::optional<QString> identification_;
};

// What arrives between operations: an identification is passed on, a grip move too (through
// the mail above); the rest has nobody waiting for it.
class IdleTarget : public DispatchTarget {
 public:
  explicit IdleTarget(DeviceSession& session)
      : session_(session), mail_(std::make_shared<IdleMail>()) {}
  // The synchronisation asked for the identification without waiting: its record is taken
  // whatever page is shown, until it has come or the response time-out has passed.
  void expectIdentification() { identificationDue_.setRemainingTime(DeviceChannel::kTimeoutMs); }
  void forgetIdentification() { identificationDue_ = QDeadlineTimer(); }
  bool recorderTabShown() const override {
    return session_.recorderShown() && identificationDue_.hasExpired();
  }
  bool scanActive() const override { return false; }
  std::size_t recorderRecord(const std::uint8_t* record, std::size_t remaining) override {
    const recorder::RecorderRecord r = recorder::parseRecorderRecord(record, remaining);
    if (r.kind == recorder::RecorderRecordKind::GripMove && mail_->addGripMove(r.parameter))
      sendMail();
    return r.length;
  }
  void scanPayload(const std::uint8_t*, std::size_t) override {}
  void slotBlock(const std::uint8_t*, std::size_t) override {}
  void identification(const std::uint8_t* record) override {
    forgetIdentification();
    if (mail_->setIdentification(QString::fromStdString(identificationText(record)))) sendMail();
  }
  void setDeviceState(std::int32_t) override {}
  void clearBusy() override {}

 private:
  // The mail is shared with the announcement, which may outlive this target.
  void sendMail() {
    Announcement::post(&session_, [&s = session_, mail = mail_] { mail->deliver(s); });
  }

  DeviceSession& session_;
  std::shared_ptr<IdleMail> mail_;
  QDeadlineTimer identificationDue_;  // expired: nothing expected
};
