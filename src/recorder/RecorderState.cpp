#include "recorder/RecorderState.h"

#include <QLabel>
#include <QProgressBar>
#include <QSaveFile>

#include "device/StreamFile.h"

RecorderState::RecorderState() = default;

RecorderState::~RecorderState() { dropOutput(); }

void RecorderState::begin(bool decompress, const QString& file) {
  dropOutput();
  outputFile = file;
  failure.clear();
  buffer.clear();
  copy.start(decompress);
  running_ = true;
}

void RecorderState::dropOutput() {
  if (output_) output_->cancelWriting();
  output_.reset();  // removes the temporary file
}

bool RecorderState::restartOutput(QString* reason) {
  dropOutput();
  if (!copy.savesFile()) return true;
  output_ = std::make_unique<QSaveFile>(outputFile);
  outputBytes_ = 0;
  // Unbuffered: a full disk shows at the write that meets it, with its reason.
  if (output_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return true;
  *reason = output_->errorString();
  dropOutput();
  return false;
}

bool RecorderState::passOn(QString* reason) {
  bool written = true;
  if (output_) {
    written = buffer.forEachChunk([this](const std::uint8_t* data, std::size_t n) {
      outputBytes_ += static_cast<qint64>(n);
      return writeWhole(*output_, reinterpret_cast<const char*>(data), static_cast<qint64>(n));
    });
    if (!written) *reason = output_->errorString();
  }
  buffer.truncate(0);
  return written;
}

std::uint64_t RecorderState::outputSize() const {
  return output_ ? static_cast<std::uint64_t>(output_->size()) : 0;
}

bool RecorderState::rewriteWavHeader(
    const std::array<std::uint8_t, recorder::kWavHeaderSize>& header, QString* reason) {
  const auto size = static_cast<qint64>(header.size());
  if (output_ && output_->seek(0) &&
      writeWhole(*output_, reinterpret_cast<const char*>(header.data()), size))
    return true;
  *reason = output_ ? output_->errorString() : QString();
  return false;
}

bool RecorderState::commit(QString* reason) {
  if (!output_) return true;
  const bool committed = commitWhole(*output_, outputBytes_, reason);
  output_.reset();
  return committed;
}

void RecorderState::end() {
  running_ = false;
  dropOutput();
  buffer.clear();
}

void RecorderState::showProgressSoon(QProgressBar* bar, int value) {
  bar_.post([bar, value] { bar->setValue(value); });
}

void RecorderState::showRateSoon(QLabel* label, QString caption) {
  rate_.post([label, caption = std::move(caption)] {
    label->setText(caption);
    label->adjustSize();
  });
}
