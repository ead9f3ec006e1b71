// The synchronisation after a connection (and the B_Sync button): the probe tells which image
// the device runs, then the device is asked who it is.
#pragma once

#include <QString>

#include "device/DeviceOperation.h"

class Synchronisation : public DeviceOperation {
  Q_OBJECT
 public:
  using DeviceOperation::DeviceOperation;

  // The window asks for the identification and does not wait for it: the record comes between
  // operations (DeviceSession::identified). The command line waits for it.
  void setWaitForIdentification(bool wait) { waitForIdentification_ = wait; }
  // The probe's answer and the identification are taken whatever page the window shows (the
  // synchronisation the program starts by itself after a connection); otherwise the page routes
  // them, and on the Recorder page the probe's answer is a Recorder record.
  void setAnswersOnEveryPage(bool everyPage) { everyPage_ = everyPage; }

  // The probe's answer: 85 the device software, 90 the factory image, another code else; -1
  // before an answer.
  std::int32_t answer() const { return answer_; }
  bool runsSoftware() const;
  bool runsFactoryImage() const;
  // "LAN V03; ZAQ0071 V109"; empty until the identification record has arrived.
  const QString& identificationText() const { return identificationText_; }

  Owed owed() const override { return owed_; }

 protected:
  Outcome run(DeviceChannel& channel) override;
  bool recorderTabShown() const override;
  std::size_t recorderRecord(const std::uint8_t* record, std::size_t remaining) override;
  void identification(const std::uint8_t* record) override;

 private:
  std::int32_t answer_ = -1;
  QString identificationText_;
  bool recorderShown_ = false;
  bool waitForIdentification_ = true;
  bool everyPage_ = false;
  bool heard_ = false;  // a payload came during the wait, taken or not
  Owed owed_ = Owed::Nothing;
};
