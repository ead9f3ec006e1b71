// The state of the Recorder page: the recording copy in progress, its output file, and what the
// page shows of it.
#pragma once

#include <QString>
#include <cstdint>

#include "app/ThrottledUpdate.h"
#include "device/RecordingOutput.h"
#include "recorder/FileStream.h"
#include "recorder/RecordingCopy.h"

class QLabel;
class QProgressBar;

class RecorderState {
 public:
  RecorderState();
  ~RecorderState();
  RecorderState(const RecorderState&) = delete;
  RecorderState& operator=(const RecorderState&) = delete;

  recorder::RecordingCopy copy;
  // The output file, fixed when the copy starts.
  QString outputFile;
  // Why the output file refused the copy's bytes (kCopyNotWritten).
  QString failure;
  // The bytes of one record on their way to the output file: the copy never holds more.
  recorder::FileStream buffer{std::size_t{64} << 10};

  // A copy begins; its records are taken until end().
  void begin(bool decompress, const QString& file);
  bool running() const { return running_; }
  // The copy's file header has arrived: a fresh output file behind the target's name, so that
  // nothing from before the header reaches it. False with the reason when it cannot be made.
  bool restartOutput(QString* reason);
  // Moves the buffer's bytes on to the output file (which writes them in batches) and empties
  // the buffer. False with the reason when a write failed.
  bool passOn(QString* reason);
  // Bytes in the output file so far.
  std::uint64_t outputSize() const { return output_.size(); }
  // The last record is in: the WAV lengths, then the whole file in place of the target
  // (replacing an older one only now). False with the text to report.
  bool complete(QString* text) { return output_.complete(copy, text); }
  // The copy has ended: an output file that was not committed is removed.
  void end();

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
  RecordingOutput output_;
  bool running_ = false;
};
