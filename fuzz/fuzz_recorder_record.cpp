// One payload as the Recorder page receives it: the record walk, list-entry names, and a
// recording copy fed every file header and file-data record. Byte 0 chooses CB_Deco and the
// stream's chunk size; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recorder/FileStream.h"
#include "recorder/RecorderRecord.h"
#include "recorder/RecordingCopy.h"
#include "recorder/WavHeader.h"

namespace {

constexpr int kWidth = 810, kHeight = 490;
constexpr std::size_t kBytesPerLine = 2432;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 1) return 0;
  static std::vector<std::uint8_t> image(kBytesPerLine * kHeight);
  const std::uint8_t options = input[0];
  // The payload in a buffer of its own size, so that a read past it is caught.
  const std::vector<std::uint8_t> payload(input + 1, input + size);
  const std::uint8_t* p = payload.data();

  recorder::FileStream stream(std::size_t{64} << (options & 7));
  stream.setLimit(std::size_t{1} << 20);  // keeps announced lengths from reserving much
  recorder::RecordingCopy copy;
  copy.start((options & 0x80) != 0);
  const recorder::RecordingCopy::ImageTarget target{image.data(), kBytesPerLine, kWidth, kHeight};

  std::size_t position = 0;
  while (position < payload.size()) {
    const recorder::RecorderRecord r =
        recorder::parseRecorderRecord(p + position, payload.size() - position);
    if (r.length == 0 || r.length > payload.size() - position) break;
    switch (r.kind) {
      case recorder::RecorderRecordKind::ListEntry:
        if (recorder::listEntryName(p + position).size() > 28) __builtin_trap();
        break;
      case recorder::RecorderRecordKind::FileHeader:
        copy.fileHeader(p + position, stream);
        break;
      case recorder::RecorderRecordKind::FileData: {
        const std::uint32_t before = copy.ReceivedUnits;
        copy.fileData(p + position, stream, target);
        if (copy.ReceivedUnits != before + 16) __builtin_trap();
        break;
      }
      default:
        break;
    }
    if (copy.progress() < 0 || copy.compressionRate() < 0) __builtin_trap();
    position += r.length;
  }
  if (copy.writesWav()) recorder::completeWavHeader(stream);
  std::size_t seen = 0;
  stream.forEachChunk([&seen](const std::uint8_t*, std::size_t n) {
    seen += n;
    return true;
  });
  if (seen != stream.size()) __builtin_trap();
  return 0;
}
