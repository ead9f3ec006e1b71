// The state of one recording copy and the treatment of its file-header and file-data records.
// The window owns one, starts it with the copy, and feeds it the records of the Recorder page.
// The copy writes each record's output into a stream that the caller empties as it goes, so that
// a long recording never sits in memory; the copy itself counts what it has written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recorder/FileStream.h"

namespace recorder {

// DeviceState values a copy's records leave behind.
inline constexpr int kCopyRecordTreated = 85;
inline constexpr int kCopyRecordFailed = 4;  // out of sequence, before the file header, or its
                                             // bytes could not be stored
inline constexpr int kCopyTooLong = 3;       // the file would exceed maxFileBytes, or a drawn
                                             // screen recording the screen's 800 columns
inline constexpr int kCopyNotWritten = 7;    // the output file refused the bytes (the window's)

// The most bytes a copy writes to its file: a WAV file's 32-bit lengths end at 4 GiB, and a raw
// copy is held to the same size, so that a recording that never ends cannot fill the disk.
inline constexpr std::uint64_t kMaxCopyFileBytes = 0xFFFFFFFFu;

class RecordingCopy {
 public:
  std::uint8_t RecordingFlags = 0;
  std::uint32_t FileUnits = 0;
  std::uint32_t ReceivedUnits = 0;
  std::uint32_t DecodedBytes = 0;
  std::int32_t ColumnBase = 0;
  // The bound of the output file; a setting, kept across copies.
  std::uint64_t maxFileBytes = kMaxCopyFileBytes;

  struct ImageTarget {
    std::uint8_t* bits = nullptr;  // 24-bit RGB, rows of bytesPerLine bytes
    std::size_t bytesPerLine = 0;
    int width = 0;
    int height = 0;
  };

  // A copy begins from nothing: decompress is CB_Deco's state, which holds for the whole copy.
  void start(bool decompress);

  // File header (code 525): takes flags and length, restarts the counters, writes the WAV
  // header when the copy decodes audio (a failure there is ignored). A raw copy whose announced
  // length exceeds maxFileBytes, and a drawn screen recording that announces more than 800
  // columns, end here with kCopyTooLong. Returns the DeviceState.
  int fileHeader(const std::uint8_t* record, FileStream& stream);

  // File data (code 781, 4100 bytes): after the copy's file header and in sequence, the data is
  // stored raw, drawn or decoded; otherwise it is not used and the copy has failed.
  // ReceivedUnits advances either way. A drawn screen recording that has filled its 800 columns
  // without being complete (it announced no length) ends with kCopyTooLong: it writes no file,
  // so no file bound would ever stop it. Returns the DeviceState.
  int fileData(const std::uint8_t* record, FileStream& stream, const ImageTarget& image);
  // fileData in two steps, so that the next record can be asked for in between: accept checks
  // the record (after the header, in sequence) and counts it; kCopyRecordTreated when its data
  // is to be stored, the DeviceState otherwise. store then stores the 4096 data bytes of the
  // record accepted last and returns the DeviceState.
  int acceptFileData(const std::uint8_t* record);
  int storeFileData(const std::uint8_t* data, FileStream& stream, const ImageTarget& image);

  // ReceivedUnits * 100 / FileUnits, 100 while FileUnits is 0; saturates at INT_MAX.
  int progress() const;
  // Decoded bytes per received byte; 0 before any data.
  double compressionRate() const;
  bool complete() const { return FileUnits != 0 && ReceivedUnits >= FileUnits; }
  // Bytes the copy has written to its streams since its file header.
  std::uint64_t fileBytes() const { return fileBytes_; }
  bool headerArrived() const { return headerArrived_; }

  bool decompress() const { return decompress_; }
  bool writesWav() const;
  bool drawsImage() const;
  bool savesFile() const { return !drawsImage(); }

 private:
  // Counts what a write added to the stream; kCopyTooLong once the file would be too long.
  int counted(int state, std::size_t before, const FileStream& stream);

  bool decompress_ = true;
  bool headerArrived_ = false;
  std::uint64_t fileBytes_ = 0;
};

}  // namespace recorder
