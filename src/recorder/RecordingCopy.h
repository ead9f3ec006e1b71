// The state of one recording copy and the treatment of its file-header and file-data records.
// The window owns one, starts it with the copy, and feeds it the records of the Recorder page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recorder/FileStream.h"

namespace recorder {

// DeviceState values a copy's records leave behind.
inline constexpr int kCopyRecordTreated = 85;
inline constexpr int kCopyRecordFailed = 4;  // out of sequence, or its bytes could not be stored

// The most a file header's announced length may make the stream reserve ahead: the length comes
// from the device, and the stream grows as the data arrives anyway.
inline constexpr std::size_t kMaxCopyReserve = std::size_t{64} << 20;

class RecordingCopy {
 public:
  std::uint8_t RecordingFlags = 0;
  std::uint32_t FileUnits = 0;
  std::uint32_t ReceivedUnits = 0;
  std::uint32_t DecodedBytes = 0;
  std::int32_t ColumnBase = 0;

  struct ImageTarget {
    std::uint8_t* bits = nullptr;  // 24-bit RGB, rows of bytesPerLine bytes
    std::size_t bytesPerLine = 0;
    int width = 0;
    int height = 0;
  };

  // A copy begins: decompress is CB_Deco's state, which holds for the whole copy.
  void start(bool decompress);

  // File header (code 525): takes flags and length, restarts the counters, writes the WAV
  // header when the copy decodes audio (a failure there is ignored). Returns the DeviceState.
  int fileHeader(const std::uint8_t* record, FileStream& stream);

  // File data (code 781, 4100 bytes): in sequence, the data is stored raw, drawn or decoded; out
  // of sequence it is not used. ReceivedUnits advances either way. Returns the DeviceState.
  int fileData(const std::uint8_t* record, FileStream& stream, const ImageTarget& image);

  // ReceivedUnits * 100 / FileUnits, 100 while FileUnits is 0; saturates at INT_MAX.
  int progress() const;
  // Decoded bytes per received byte; 0 before any data.
  double compressionRate() const;
  bool complete() const { return FileUnits != 0 && ReceivedUnits >= FileUnits; }

  bool decompress() const { return decompress_; }
  bool writesWav() const;
  bool drawsImage() const;
  bool savesFile() const { return !drawsImage(); }

 private:
  bool decompress_ = true;
};

}  // namespace recorder
