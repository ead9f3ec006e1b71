/*
 * Turns the records of one recording into raw bytes, WAV samples or pixels. start() clears the
 * counters, fileHeader() takes the flags and length that, with the decompress choice, decide the
 * form, and the data records are then checked for sequence before they are stored. What a record
 * added is measured as growth of the stream, so the caller may empty the stream between calls but
 * not during one.
 */
#include "recorder/RecordingCopy.h"

#include <algorithm>
#include <climits>

#include "link/Wire.h"
#include "recorder/AudioDecoder.h"
#include "recorder/RecorderRecord.h"
#include "recorder/ScreenRecording.h"
#include "recorder/WavHeader.h"

namespace recorder {

namespace {
// 800 columns, eight a data record.
constexpr std::uint32_t kMaxScreenRecordingUnits =
    kMaxRecordingColumns / kRecordingColumns * wire::kUnitsPerDataRecord;
}  // namespace

void RecordingCopy::start(bool decompress) {
  decompress_ = decompress;
  RecordingFlags = 0;
  FileUnits = 0;
  ReceivedUnits = 0;
  DecodedBytes = 0;
  ColumnBase = 0;
  headerArrived_ = false;
  fileBytes_ = 0;
}

bool RecordingCopy::writesWav() const { return decompress_ && !isScreenRecording(RecordingFlags); }

bool RecordingCopy::drawsImage() const { return decompress_ && isScreenRecording(RecordingFlags); }

int RecordingCopy::counted(int state, std::size_t before, const FileStream& stream) {
  // Only growth counts: a stream going from 44 to 4140 bytes adds 4096. The min keeps the unsigned
  // difference at 0, instead of wrapping, should the stream be shorter than before.
  fileBytes_ += stream.size() - std::min(before, stream.size());
  if (fileBytes_ > maxFileBytes) return kCopyTooLong;
  return state;
}

int RecordingCopy::fileHeader(const std::uint8_t* record, FileStream& stream) {
  const FileHeader header = parseFileHeader(record);
  RecordingFlags = header.flags;
  ReceivedUnits = 0;
  FileUnits = header.units;
  ColumnBase = 0;
  headerArrived_ = true;
  fileBytes_ = 0;
  // The product is taken in 64 bits, since a large announced length could wrap in 32 and slip
  // under the bound.
  if (!decompress_ && std::uint64_t{FileUnits} * wire::kRecorderUnitBytes > maxFileBytes)
    return kCopyTooLong;
  // An announced length of 0 passes here; storeFileData() stops such a recording at 800 columns.
  if (drawsImage() && FileUnits > kMaxScreenRecordingUnits) return kCopyTooLong;
  if (writesWav()) {
    const std::size_t before = stream.size();
    WriteWavHeader(stream, RecordingFlags, FileUnits);
    return counted(kCopyRecordTreated, before, stream);
  }
  return kCopyRecordTreated;
}

int RecordingCopy::fileData(const std::uint8_t* record, FileStream& stream,
                            const ImageTarget& image) {
  const int state = acceptFileData(record);
  if (state != kCopyRecordTreated) return state;
  return storeFileData(record + wire::kFileDataOffset, stream, image);
}

int RecordingCopy::acceptFileData(const std::uint8_t* record) {
  // The comparison comes before the count advances, so the first record after the header must
  // carry 0. Only the low 16 bits are compared: at 65536 received units, 0 is expected again.
  const bool inSequence =
      headerArrived_ && fileDataSequence(record) == static_cast<std::uint16_t>(ReceivedUnits);
  ReceivedUnits += wire::kUnitsPerDataRecord;
  return inSequence ? kCopyRecordTreated : kCopyRecordFailed;
}

int RecordingCopy::storeFileData(const std::uint8_t* data, FileStream& stream,
                                 const ImageTarget& image) {
  int state = kCopyRecordTreated;
  const std::size_t before = stream.size();
  if (!decompress_) {
    if (stream.write(data, wire::kFileDataBytes))
      DecodedBytes += static_cast<std::uint32_t>(wire::kFileDataBytes);
    else
      state = kCopyRecordFailed;
  } else if (isScreenRecording(RecordingFlags)) {
    drawRecordingColumns(data, RecordingFlags, ColumnBase, image.bits, image.bytesPerLine,
                         image.width, image.height);
    ColumnBase += kRecordingColumns;
  } else if (!DecodeAudioRecord(data, RecordingFlags, stream, DecodedBytes)) {
    state = kCopyRecordFailed;
  }
  state = counted(state, before, stream);
  // The hundredth record brings ColumnBase to 800. A recording that announced exactly that length
  // is already complete here, because acceptFileData() has counted the record, and so it does not
  // fail.
  if (state == kCopyRecordTreated && drawsImage() && ColumnBase >= kMaxRecordingColumns &&
      !complete())
    return kCopyTooLong;
  return state;
}

int RecordingCopy::progress() const {
  if (FileUnits == 0) return 100;
  // In 32 bits the product would wrap from 42949673 units on.
  const std::uint64_t percent = std::uint64_t{ReceivedUnits} * 100 / FileUnits;
  return static_cast<int>(std::min<std::uint64_t>(percent, INT_MAX));
}

double RecordingCopy::compressionRate() const {
  if (ReceivedUnits == 0) return 0.0;
  // The 256.0 makes the product a double, so it cannot wrap; 16 units stored as 4096 raw bytes
  // give 1.0.
  return DecodedBytes / (ReceivedUnits * 256.0);
}

}  // namespace recorder
