#include "recorder/RecordingCopy.h"

#include <algorithm>
#include <climits>

#include "link/Wire.h"
#include "recorder/AudioDecoder.h"
#include "recorder/RecorderRecord.h"
#include "recorder/ScreenRecording.h"
#include "recorder/WavHeader.h"

namespace recorder {

void RecordingCopy::start(bool decompress) {
  decompress_ = decompress;
  DecodedBytes = 0;
}

bool RecordingCopy::writesWav() const { return decompress_ && !isScreenRecording(RecordingFlags); }

bool RecordingCopy::drawsImage() const { return decompress_ && isScreenRecording(RecordingFlags); }

int RecordingCopy::fileHeader(const std::uint8_t* record, FileStream& stream) {
  const FileHeader header = parseFileHeader(record);
  RecordingFlags = header.flags;
  ReceivedUnits = 0;
  FileUnits = header.units;
  ColumnBase = 0;
  if (writesWav()) {
    WriteWavHeader(stream, RecordingFlags, FileUnits);
  } else if (!decompress_) {
    // Only a hint: a refusal shows later, when the data does not fit.
    stream.reserve(std::min<std::uint64_t>(std::uint64_t{FileUnits} * wire::kRecorderUnitBytes,
                                           kMaxCopyReserve));
  }
  return kCopyRecordTreated;
}

int RecordingCopy::fileData(const std::uint8_t* record, FileStream& stream,
                            const ImageTarget& image) {
  int state = kCopyRecordFailed;
  if (fileDataSequence(record) == static_cast<std::uint16_t>(ReceivedUnits)) {
    state = kCopyRecordTreated;
    const std::uint8_t* data = record + wire::kFileDataOffset;
    if (!decompress_) {
      if (stream.write(data, wire::kFileDataBytes))
        DecodedBytes += static_cast<std::uint32_t>(wire::kFileDataBytes);
      else
        state = kCopyRecordFailed;
    } else if (isScreenRecording(RecordingFlags)) {
      drawRecordingColumns(data, RecordingFlags, ColumnBase, image.bits, image.bytesPerLine,
                           image.width, image.height);
      // Wraps instead of overflowing on an endless recording.
      ColumnBase =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(ColumnBase) + kRecordingColumns);
    } else if (!DecodeAudioRecord(data, RecordingFlags, stream, DecodedBytes)) {
      state = kCopyRecordFailed;
    }
  }
  ReceivedUnits += wire::kUnitsPerDataRecord;
  return state;
}

int RecordingCopy::progress() const {
  if (FileUnits == 0) return 100;
  const std::uint64_t percent = std::uint64_t{ReceivedUnits} * 100 / FileUnits;
  return static_cast<int>(std::min<std::uint64_t>(percent, INT_MAX));
}

double RecordingCopy::compressionRate() const {
  if (ReceivedUnits == 0) return 0.0;
  return DecodedBytes / (ReceivedUnits * 256.0);
}

}  // namespace recorder
