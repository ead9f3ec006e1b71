// "Update Software": the device software (.ZQP) or the LAN driver (.BIN) sent block by block,
// with the wait while the device clears its memory; and the Start button's checks before it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "device/DeviceChannel.h"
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
// The file's part of those checks: it exists, is a regular file, its size fits the 32-bit
// announcement (inputfile::kLargestFirmware), and it is read whole. Either an error text or the
// contents.
UploadPlan readUploadFile(const QString& path);
// path: the file chosen; dialogName: the open dialog's current file (its name goes to the device);
// software: the software kind is chosen (else the LAN driver); identification: the device's text.
UploadPlan planUpload(const QString& path, const QString& dialogName, bool software,
                      const QString& identification);

QString uploadUnavailableText();  // "No connection or file available!"
QString uploadFinishedText();     // "File transfer finished successfully!"
QString uploadFailedText();       // "File cannot be loaded into ZAQ!"
QString clearingMemoryCaption();  // "Clearing memory:"
QString bytesSentCaption();       // "Bytes sent:"
// The text of a refusal the device answers a block with ("NACK_… …", or the driver's exception).
QString uploadRefusalText(std::int32_t state);

class UploadOperation : public DeviceOperation {
  Q_OBJECT
 public:
  UploadOperation(firmware::UploadKind kind, QByteArray contents, QByteArray name,
                  QObject* parent = nullptr);

  // Progress: done = the figure "Bytes sent:" shows (bytes sent, the device's busy answers
  // counted on top, or the erase ticks while the device clears its memory), total = the file's
  // size, percent = the bar, text = the caption ("Clearing memory:", then "Bytes sent:"; empty
  // leaves it as it is).
  // Outcome texts: "File transfer finished successfully!", the device's refusal
  // ("NACK_… …"; "File cannot be loaded into ZAQ!" for its other codes and when it has not
  // cleared its memory by the 120th tick), "Timeout: Device doesn't respond!", "Connection to
  // the device lost!". A cancel sends nothing more and ends without a text.

 protected:
  Outcome run(DeviceChannel& channel) override;
  Progress currentProgress() const override;

 private:
  Outcome transfer(DeviceChannel& channel);
  DeviceChannel::Wait waitForClearing(DeviceChannel& channel);

  firmware::UploadKind kind_;
  QByteArray contents_;
  QByteArray name_;
  std::int64_t shown_ = 0;  // what "Bytes sent:" shows
  int bar_ = -1;
  QString caption_;
  QString status_;
};
