#include "device/ScanOperation.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "device/DeviceChannel.h"
#include "display/ScanGeometry.h"
#include "link/Verdicts.h"
#include "link/Wire.h"

QString scanCompleteText() { return QStringLiteral("All data received!"); }
QString scanFailedText() { return QStringLiteral("Device doesn't respond!"); }
QString bitmapNotSavedText(const QString& file, const QString& reason) {
  return QStringLiteral("The bitmap could not be saved to \"%1\": %2").arg(file, reason);
}

ScanOperation::ScanOperation(ScanArea area, QImage image, QObject* parent)
    : DeviceOperation(parent), area_(area), image_(std::move(image)) {
  // Columns are written as 3-byte pixels: any other layout would be written past its rows.
  if (!image_.isNull() && image_.format() != QImage::Format_RGB888) {
    image_ = image_.convertToFormat(QImage::Format_RGB888);
  }
}

Progress ScanOperation::currentProgress() const {
  Progress p;
  p.done = counted_;
  p.total = area_.width;
  p.percent = bar_;
  // A picture shared while the scan still draws would make the next column copy it whole; no
  // page shows it before the end.
  if (drawn_) p.picture = image_;
  return p;
}

Outcome ScanOperation::run(DeviceChannel& channel) {
  const Outcome outcome = scan(channel);
  active_ = false;
  drawn_ = true;
  reportProgress(true);
  return outcome;
}

Outcome ScanOperation::scan(DeviceChannel& channel) {
  const auto request = display::scanRequest(area_.x, area_.y, area_.width, area_.height);
  counted_ = 0;
  acknowledged_ = -1;
  bar_ = 0;
  DeviceState = static_cast<std::int32_t>(display::columnRecordLength(area_.height));
  status_ = scanFailedText();
  active_ = true;
  drawn_ = false;
  Busy = verdict::kWaiting;
  reportProgress();

  // The device streams columns ahead of the acknowledgements: every column that has arrived is
  // counted before they are all acknowledged in one write.
  const auto nothingNew = [this] { return Busy == verdict::kWaiting && counted_ == acknowledged_; };
  const auto scanning = [this] { return Busy == verdict::kWaiting && !cancelled(); };
  DeviceChannel::Wait wait = channel.exchange(request, nothingNew);
  std::vector<std::uint8_t> zeros;
  for (;;) {
    if (wait == DeviceChannel::Answered && !channel.treatArrived(scanning)) {
      wait = DeviceChannel::LinkLost;
    }
    // A cancel that comes after the last column leaves the scan complete.
    const bool complete = status_ == scanCompleteText();
    if (wait == DeviceChannel::Cancelled && complete) wait = DeviceChannel::Answered;
    if (wait == DeviceChannel::Answered && cancelled() && !complete) {
      wait = DeviceChannel::Cancelled;
    }
    if (wait == DeviceChannel::Cancelled) {
      // The device is told to stop; the columns it still sends are neither drawn nor owed.
      active_ = false;
      Busy = verdict::kDone;
      const std::uint8_t cancel = wire::kCmdScanCancel;
      if (channel.send({&cancel, 1})) return {Outcome::Ending::Cancelled, status_};
      wait = channel.sendFailure();
    }
    if (wait != DeviceChannel::Answered) {
      DeviceState = verdict::kScanInterrupted;
      return endedBy(wait, timeoutText());
    }
    // A scan that failed owes the device nothing: it has given the scan up. Only a completed
    // scan acknowledges its last columns.
    if (Busy != verdict::kWaiting && !complete) return {Outcome::Ending::Failed, status_};
    if (counted_ != acknowledged_) {
      // A status 0 after counted columns restarts the count: nothing is owed then, and a
      // negative count is never sent.
      const int n = counted_ - std::max(acknowledged_, 0);
      acknowledged_ = counted_;
      zeros.assign(static_cast<std::size_t>(std::max(n, 0)), wire::kScanAck);
      channel.rearm();
      if (n > 0 && !channel.send(zeros)) {
        DeviceState = verdict::kScanInterrupted;
        return endedBy(channel.sendFailure(), timeoutText());
      }
    }
    if (complete) return {Outcome::Ending::Done, status_};
    wait = channel.waitWhile(nothingNew);
  }
}

void ScanOperation::scanPayload(const std::uint8_t* data, std::size_t size) {
  if (size == wire::kScanStatusSize) {
    const std::uint8_t status = data[0];
    if (status != 0) {
      active_ = false;
      Busy = verdict::kDone;
      DeviceState = status;
    } else {
      counted_ = 0;
      channel().rearm();
      reportProgress();
    }
    return;
  }
  const int w = area_.width;
  int k = size >= wire::kScanColumnHeader ? wire::readLe16(data) : w;
  if (static_cast<std::int64_t>(size) != DeviceState || k >= w) {
    active_ = false;
    Busy = verdict::kDone;
    DeviceState = verdict::kScanBadColumn;
    return;
  }
  ++k;
  if (k < w) {
    channel().rearm();
  } else {
    DeviceState = verdict::kScanComplete;
    active_ = false;
    Busy = verdict::kDone;
    status_ = scanCompleteText();
  }
  // The record holds no more rows than the scan asked for; its length was checked above.
  const int available = static_cast<int>(size - wire::kScanColumnHeader);
  const int rows = std::min(area_.height, available);
  display::drawColumn(image_.bits(), static_cast<std::size_t>(image_.bytesPerLine()),
                      image_.width(), image_.height(), k + display::kBorder - 1, display::kBorder,
                      data + wire::kScanColumnHeader, rows);
  counted_ = k;
  bar_ = std::min(display::scanProgress(k, w), 100);
  reportProgress();
}
