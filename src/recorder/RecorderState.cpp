/*
 * Holds one copy from begin() to end(): between them restartOutput() and passOn() hand the record
 * buffer's bytes to the output file, and both ends drop an output still open.
 */
#include "recorder/RecorderState.h"

#include <QLabel>
#include <QProgressBar>

RecorderState::RecorderState() = default;

RecorderState::~RecorderState() = default;

void RecorderState::begin(bool decompress, const QString& file) {
  output_.drop();
  outputFile = file;
  failure.clear();
  buffer.clear();
  copy.start(decompress);
  running_ = true;
}

bool RecorderState::restartOutput(QString* reason) {
  output_.drop();
  // A copy that draws an image opens no file, and that counts as success.
  return !copy.savesFile() || output_.restart(outputFile, reason);
}

bool RecorderState::passOn(QString* reason) { return output_.passOn(buffer, reason); }

void RecorderState::end() {
  running_ = false;
  output_.drop();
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
