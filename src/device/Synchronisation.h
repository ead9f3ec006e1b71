// The synchronisation after a connection (and the B_Sync button): the probe tells which image
// the device runs, then the device is asked who it is.
#pragma once

#include <QString>

#include "device/DeviceOperation.h"

class Synchronisation : public DeviceOperation {
  Q_OBJECT
 public:
  using DeviceOperation::DeviceOperation;

  // The probe's answer: 85 the device software, 90 the factory image, another code else; -1
  // before an answer.
  std::int32_t answer() const { return answer_; }
  bool runsSoftware() const;
  bool runsFactoryImage() const;
  // "LAN V03; ZAQ0071 V109"; empty until the identification record has arrived.
  const QString& identificationText() const { return identificationText_; }

 protected:
  Outcome run(DeviceChannel& channel) override;
  bool recorderTabShown() const override;
  void identification(const std::uint8_t* record) override;

 private:
  std::int32_t answer_ = -1;
  QString identificationText_;
  bool recorderShown_ = false;
};
