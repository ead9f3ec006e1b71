// The file a recording copy writes as its records arrive: a temporary file beside the target
// that takes the target's place only once the copy is complete, so that a copy that fails or is
// cancelled leaves no file and keeps an older one.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "recorder/FileStream.h"
#include "recorder/RecordingCopy.h"
#include "recorder/WavHeader.h"

class QSaveFile;

class RecordingOutput {
 public:
  // Bytes gather up to this size before they go to the disk in one write: a write per 4 KiB
  // record costs a system call each, which a fast link feels.
  static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;

  RecordingOutput();
  // Drops a file that was not committed.
  ~RecordingOutput();
  RecordingOutput(const RecordingOutput&) = delete;
  RecordingOutput& operator=(const RecordingOutput&) = delete;

  // A fresh temporary file for `file` (one begun before is dropped, so that nothing from before
  // a file header reaches it). False with the system's reason when it cannot be made.
  bool restart(const QString& file, QString* reason);
  bool isOpen() const { return file_ != nullptr; }
  // Moves the stream's bytes into the file, when one is open, and empties the stream. False
  // with the system's reason when a write fails (a full disk, the file size limit).
  bool passOn(recorder::FileStream& bytes, QString* reason);
  // Bytes passed on since the restart: what the file holds when it is committed.
  std::uint64_t size() const { return size_; }
  // The copy's last record is in: a WAV file gets its real lengths, then the whole file takes
  // the target's place. False with the text to report (too long, not written). Without an open
  // file (a screen recording) there is nothing to do.
  bool complete(const recorder::RecordingCopy& copy, QString* text);
  // Removes the temporary file; an older file of the target's name stays as it was.
  void drop();

 private:
  bool writePending(QString* reason);
  bool rewriteWavHeader(const std::array<std::uint8_t, recorder::kWavHeaderSize>& header,
                        QString* reason);
  bool commit(QString* reason);

  std::unique_ptr<QSaveFile> file_;
  QString target_;
  std::vector<char> pending_;  // passed on, not yet written
  std::uint64_t size_ = 0;
};

// "The recording is too long for a WAV file (4 GiB at most)." (or a HEX file); for a drawn
// screen recording "The screen recording is longer than the screen (800 columns at most); the
// copy was stopped."
QString recordingTooLongText(const recorder::RecordingCopy& copy);
// "The file "…" could not be written: <reason>", with the platform's separators.
QString fileNotWrittenText(const QString& file, const QString& reason);
