// The state of the Recorder page: the recording copy in progress and what the page shows of it.
#pragma once

#include <QString>

#include "app/ThrottledUpdate.h"
#include "recorder/RecordingCopy.h"

class QProgressBar;

class RecorderState {
 public:
  recorder::RecordingCopy copy;
  // The output file, fixed when the copy starts.
  QString outputFile;

  // Moves the bar within the next few tens of milliseconds: a fast link delivers thousands of
  // records a second.
  void showProgressSoon(QProgressBar* bar, int value);
  // Shows the latest position now (at the end of a copy).
  void flush() { display_.flush(); }

 private:
  ThrottledUpdate display_;
};
