// The device's recorder side: the list of recordings, one entry per request, and the copy of one
// recording, its file header first and then one data record per request. With packRecords the
// answers carry records that are no-ops on the Recorder tab (85, and 0 with a parameter), not
// the general ones: there a record 192 is unlisted.
#include <algorithm>
#include <string>

#include "SimInternal.h"
#include "link/Wire.h"

namespace sim {
namespace {

// A record of the recorder family (command byte 13 in the low byte) that the program does not
// know: it must end the copy as "no answer".
constexpr std::uint16_t kUnlistedRecord = 0x040D;
// How much of a data record a cut-short frame keeps.
constexpr std::size_t kCutShortBytes = 100;
constexpr std::size_t kUnitsPerRecord = wire::kUnitsPerDataRecord;
// Codes 85 and 0 in the low 16 bits; the parameter of the second shows whether the program
// compares the whole 16-bit code.
constexpr std::uint8_t kPackedNoOps[] = {wire::kRecSoftware, 0, 0, 0, 0, 0, 0x34, 0x12};

std::size_t dataRecordCount(const SimRecording& recording) {
  return (recording.data.size() + wire::kFileDataBytes - 1) / wire::kFileDataBytes;
}

}  // namespace

void DeviceSimulator::Impl::handleRecorder(const Bytes& command) {
  const bool start = command[0] == wire::kRecorderStart;
  const std::uint8_t sub = command[1];
  const std::uint8_t row = command[2];
  if (start) {
    followUps = 0;
  } else if (config.recorderDropAt >= 0 &&
             followUps++ == static_cast<std::size_t>(config.recorderDropAt)) {
    // Closes the connection behind the answers already on their way, without answering.
    round.push_back({Bytes{}, Micros{0}, true, true});
    return;
  }
  if (sub == wire::kRecorderList) {
    if (start) {
      recorder = Recorder::kList;
      listNext = 0;
    } else if (recorder != Recorder::kList) {
      violation("next-entry request outside a list");
    }
    sendListEntry();
  } else if (sub == wire::kRecorderCopy) {
    if (start) {
      startCopy(row);
    } else {
      sendDataRecord(row);
    }
  } else {
    violation("recorder request with sub-command " + detail::hexByte(sub));
  }
}

const SimRecording* DeviceSimulator::Impl::recording(std::uint8_t row) const {
  return row < config.recordings.size() ? &config.recordings[row] : nullptr;
}

void DeviceSimulator::Impl::emitRecorder(Bytes payload, Micros gap) {
  if (config.packRecords) {
    payload.insert(payload.begin(), std::begin(kPackedNoOps), std::end(kPackedNoOps));
  }
  emit(std::move(payload), gap, false);
}

void DeviceSimulator::Impl::recorderAnswer(std::uint16_t code) {
  Bytes record(wire::kRecorderWordSize, 0);
  wire::writeLe16(record.data(), code);
  emitRecorder(std::move(record));
}

void DeviceSimulator::Impl::sendListEntry() {
  if (recorder != Recorder::kList || listNext >= config.recordings.size()) {
    recorderAnswer(wire::kRecEndOfList);
    return;
  }
  const SimRecording& entry = config.recordings[listNext++];
  Bytes record(wire::kListEntrySize, 0);  // the zero fill ends the name and pads the field
  wire::writeLe16(record.data(), wire::kRecListEntry);
  const std::size_t length = std::min(entry.name.size(), wire::kListNameSize - 1);
  std::copy_n(entry.name.begin(), length, record.begin() + wire::kRecorderWordSize);
  emitRecorder(std::move(record));
}

void DeviceSimulator::Impl::startCopy(std::uint8_t row) {
  recorder = Recorder::kCopy;
  copyRow = row;
  copyNext = 0;
  const SimRecording* file = recording(row);
  copyFound = file != nullptr && !config.recorderNoFile;
  if (!copyFound) {
    recorderAnswer(wire::kRecEndOfList);
    return;
  }
  const std::uint32_t units =
      file->units != 0 || config.recorderEndless
          ? file->units
          : static_cast<std::uint32_t>(file->data.size() / wire::kRecorderUnitBytes);
  Bytes header(wire::kFileHeaderSize, 0);
  wire::writeLe16(header.data(), wire::kRecFileHeader);
  header[wire::kFileHeaderFlags] = file->flags;
  wire::writeLe32(&header[wire::kFileHeaderUnits], units);
  emitRecorder(std::move(header));
}

void DeviceSimulator::Impl::sendDataRecord(std::uint8_t row) {
  if (recorder != Recorder::kCopy || row != copyRow) {
    violation("next-block request for row " + std::to_string(row) + " outside its copy");
    recorderAnswer(wire::kRecEndOfList);
    return;
  }
  const SimRecording* file = recording(row);
  const bool more = file != nullptr && (config.recorderEndless ? dataRecordCount(*file) > 0
                                                               : copyNext < dataRecordCount(*file));
  if (!copyFound || !more) {
    recorderAnswer(wire::kRecEndOfList);  // nothing (left) to send
    return;
  }
  const std::size_t index = copyNext++;
  const auto k = static_cast<long long>(index);
  const Micros gap =
      k == config.recorderDelayAt ? Micros{config.recorderDelayMs * 1000LL} : Micros{0};
  if (config.recorderSilentAt >= 0 && k >= config.recorderSilentAt) return;

  Bytes record(wire::kFileDataSize, 0);  // a short last record is sent zero-padded
  const std::uint16_t code = k == config.recorderUnlistedAt ? kUnlistedRecord : wire::kRecFileData;
  std::uint32_t position = static_cast<std::uint32_t>(index * kUnitsPerRecord);
  if (k == config.recorderWrongSequenceAt) position += kUnitsPerRecord;
  wire::writeLe16(record.data(), code);
  wire::writeLe16(&record[wire::kFileDataSequence], static_cast<std::uint16_t>(position));
  const std::size_t from = (index % dataRecordCount(*file)) * wire::kFileDataBytes;
  const std::size_t size = std::min(wire::kFileDataBytes, file->data.size() - from);
  std::copy_n(file->data.begin() + static_cast<long>(from), size,
              record.begin() + wire::kFileDataOffset);
  if (k == config.recorderCutShortAt) record.resize(kCutShortBytes);
  if (!config.silent) ++stats.recorderDataRecords;
  emitRecorder(std::move(record), gap);
}

}  // namespace sim
