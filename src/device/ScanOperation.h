// "Display Copy": the device screen scanned column by column into the display image, each batch
// of columns acknowledged as soon as it has arrived.
#pragma once

#include <QImage>

#include "device/DeviceOperation.h"

struct ScanArea {
  int x = 0, y = 0, width = 0, height = 0;
};

QString scanCompleteText();  // "All data received!"
QString scanFailedText();    // "Device doesn't respond!": refused, a faulty column, a cancel
// "The bitmap could not be saved to "FILE": REASON"
QString bitmapNotSavedText(const QString& file, const QString& reason);

class ScanOperation : public DeviceOperation {
  Q_OBJECT
 public:
  // image: the display image to draw into (810 x 490 RGB888, device pixels at the frame offset
  // display::kBorder); the operation draws into its own copy, image() after the end.
  ScanOperation(ScanArea area, QImage image, QObject* parent = nullptr);

  const QImage& image() const { return image_; }
  // Columns received in order ("Column:").
  int columns() const { return counted_; }
  // The form's DeviceState at the end: 0 complete, the device's refusal status, 6 a faulty
  // column, 5 a time-out or a lost link.
  std::int32_t deviceState() const { return DeviceState; }

  // Progress: done = columns, total = width, percent = the bar; the last report, once nothing
  // more is drawn, also has picture = the image. A picture shared with a report while the scan
  // draws would be copied whole by the next column.
  // Outcome texts: "All data received!" on success, else the window's ("Device doesn't
  // respond!", the time-out's, the lost link's). A cancel sends the device the scan's cancel
  // command and ends with "Device doesn't respond!", as the window reports it.

 protected:
  Outcome run(DeviceChannel& channel) override;
  Progress currentProgress() const override;
  bool scanActive() const override { return active_; }
  void scanPayload(const std::uint8_t* data, std::size_t size) override;

 private:
  Outcome scan(DeviceChannel& channel);

  ScanArea area_;
  QImage image_;
  bool active_ = false;
  bool drawn_ = false;  // nothing more is drawn: a report may share the image
  int counted_ = 0;
  int acknowledged_ = -1;
  int bar_ = 0;
  QString status_;
};
