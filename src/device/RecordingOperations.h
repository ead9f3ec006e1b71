// "Recorder": the list of recordings on the device, and the copy of one recording into a file
// (raw .HEX, decoded .WAV) or, for a decoded screen recording, into the display image.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

#include "device/RecorderExchange.h"

class RecordingListOperation : public RecorderExchange {
  Q_OBJECT
 public:
  using RecorderExchange::RecorderExchange;
  // The names in the device's order (row 0 first), from their Windows-1252 bytes; an empty name
  // is " ", as the grid shows it.
  const QStringList& names() const { return names_; }
  // The grid's test: the seventh character of the name is 'S'.
  static bool isScreenRecording(const QString& name);

  // Progress: done = entries so far. Outcome texts: "List loaded successfully!", "Error on
  // reading list!", the lost link's, or the unexpected-answer text.

 protected:
  Outcome run(DeviceChannel& channel) override;
  Progress currentProgress() const override;
  void listEntry(const std::uint8_t* record) override;

 private:
  QStringList names_;
};

// The copy command carries the row in one byte: rows 0 to 255.
inline constexpr int kAddressableRecordingRows = 256;

class RecordingOutput;

class RecordingCopyOperation : public RecorderExchange {
  Q_OBJECT
 public:
  // row: the recording's row in the list; decompress: CB_Deco; file: the target (FileN.WAV or
  // FileN.HEX), written whole or not at all; image: the display image a decoded screen
  // recording is drawn into (its own copy, image() after the end).
  RecordingCopyOperation(int row, bool decompress, QString file, QImage image,
                         QObject* parent = nullptr);
  ~RecordingCopyOperation() override;

  // The recording was a screen recording drawn into the image (no file was written); known once
  // its file header has arrived.
  bool drewImage() const;
  bool headerArrived() const;
  // A drawn screen recording starts on a blank screen (see blankRecordingScreen), so that its
  // picture is the same whichever front copies it and whatever the image held before.
  const QImage& image() const;
  // Decoded bytes per received byte ("Compression Rate: "), over all records received.
  double compressionRate() const;

  // Progress: done/total = units received/announced, percent = the bar, text = the compression
  // rate's caption as the page shows it (over the records before the last request), picture =
  // the image while a screen recording is drawn. Outcome texts:
  // "File loaded successfully!", "No file to receive!", "Error on reading file!", the too-long
  // and not-written texts, "Error: ZAQ doesn't respond!", the lost link's, the unexpected
  // answer's, and for a row past 255 "The device can copy only the first 256 recordings of its
  // list." (nothing is sent then).

 protected:
  Outcome run(DeviceChannel& channel) override;
  Progress currentProgress() const override;
  void fileHeader(const std::uint8_t* record) override;
  void fileData(const std::uint8_t* record) override;
  Decision behindRequest() override;
  Owed owed() const override;

 private:
  struct State;
  Decision decide();
  Outcome failed(std::int32_t state);
  bool takesRecord() const;
  bool passOn(bool header);
  std::int32_t storeAccepted();

  std::unique_ptr<State> state_;
};

// The name of the file a copy of `row` writes: "FileN.WAV" decoded, "FileN.HEX" raw, and
// "FileN.png" for a decoded screen recording (its picture).
QString recordingFileName(int row, bool decompress, bool screen);

// The 800 x 480 device pixels of a display image a screen recording was drawn into, as its
// picture file (FileN.png) holds them.
QImage screenRecordingPicture(const QImage& image);

// Texts the Recorder page shares with these operations.
// "The device gave an unexpected answer (<state>); the transfer was stopped."
QString unexpectedAnswerText(std::int32_t state);
// "The device can copy only the first 256 recordings of its list."
QString unaddressableRowText();
