// The state of the Recorder page: the recording copy in progress and what the page shows of it.
#pragma once

#include <QString>

#include "app/ThrottledUpdate.h"
#include "recorder/RecordingCopy.h"

class QLabel;
class QProgressBar;

class RecorderState {
 public:
  recorder::RecordingCopy copy;
  // The output file, fixed when the copy starts.
  QString outputFile;

  // Moves the bar within the next few tens of milliseconds: a fast link delivers thousands of
  // records a second.
  void showProgressSoon(QProgressBar* bar, int value);
  // Sets the compression-rate caption within the next few tens of milliseconds.
  void showRateSoon(QLabel* label, QString caption);
  // Shows the latest figures now (at the end of a copy).
  void flush() {
    bar_.flush();
    rate_.flush();
  }

 private:
  ThrottledUpdate bar_;
  ThrottledUpdate rate_;
};
