// "Update Software": the device software (.ZQP) or the LAN driver (.BIN) sent block by block,
// with the wait while the device clears its memory; and the Start button's checks before it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "device/DeviceOperation.h"
#include "firmware/BlockBuilder.h"

// What the Start button checks before an upload, on plain values: the file, the kind, the
// device's identification text (EWLANDevice). Either an error text (the window's report), or
// the file's bytes and the questions to ask (each must be answered Yes) before the upload.
struct UploadPlan {
  QString error;
  QStringList questions;
  firmware::UploadKind kind = firmware::UploadKind::Software;
  QByteArray contents;
  QByteArray name;  // the file's name as the name blocks carry it
};
// path: the file chosen; dialogName: the open dialog's current file (its name goes to the device);
// software: the software kind is chosen (else the LAN driver); identification: the device's text.
UploadPlan planUpload(const QString& path, const QString& dialogName, bool software,
                      const QString& identification);

class UploadOperation : public DeviceOperation {
  Q_OBJECT
 public:
  UploadOperation(firmware::UploadKind kind, QByteArray contents, QByteArray name,
                  QObject* parent = nullptr);

  // Progress: done = the figure "Bytes sent:" shows (bytes sent, the device's busy answers
  // counted on top, or the erase ticks while the device clears its memory), total = the file's
  // size, percent = the bar, text = the caption ("Clearing memory:", then "Bytes sent:").
  // Outcome texts: "File transfer finished successfully!", the device's refusal
  // ("NACK_… …"), "Timeout: Device doesn't respond!", "Connection to the device lost!".

 protected:
  Outcome run(DeviceChannel& channel) override;

 private:
  firmware::UploadKind kind_;
  QByteArray contents_;
  QByteArray name_;
};
