/*
 * Drives a device from the host side through a blocking client: it uploads a file image, scans the
 * screen, copies a recording, and reads and writes the slot table. Beside these exchanges stand
 * builders of test data and checks of what an exchange left in the simulator, a bitmap or a file.
 * A command goes out and its answer is read before the next step, so a step that left an answer
 * unread would hand it to the following one. An empty frame from a waiting read means that the
 * link failed. Functions returning a string give an empty one on success, and the reason
 * otherwise.
 */
#include "BenchClients.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "display/DevicePixelColor.h"
#include "display/ScanGeometry.h"
#include "recorder/FileStream.h"
#include "recorder/RecordingCopy.h"
#include "recorder/WavHeader.h"

namespace bench {

// ---- Firmware upload ----------------------------------------------------------------------------

Bytes uploadImage(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The second term shifts each run of 256 bytes by 13 against the one before: byte 0 is 1,
    // while byte 256 is 1792 + 13 + 1 cut to 8 bits, that is 14. The pattern repeats after 65536
    // bytes.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13 + 1);
  }
  return bytes;
}

std::size_t uploadBlockCount(firmware::UploadKind kind, std::size_t size) {
  // Rounds up, so one byte past a full block costs a whole further block, and a size of 0 needs no
  // data block.
  const std::size_t data = (size + wire::kFileBytesPerBlock - 1) / wire::kFileBytesPerBlock;
  return kind == firmware::UploadKind::Software ? data + wire::kNameBlocks : data;
}

bool isUploadBlock(std::uint8_t first) { return (first & wire::kBlockHeaderFlag) != 0; }

std::string checkUpload(sim::DeviceSimulator& device, const Bytes& file) {
  // One snapshot serves both tests. A violation is reported ahead of wrong bytes, because it names
  // the cause where a comparison of contents shows just the effect.
  const sim::SimStats stats = device.stats();
  if (!stats.violations.empty()) return "the device saw: " + stats.violations.front();
  if (!stats.uploadComplete || device.uploadedFile() != file) return "wrong bytes uploaded";
  return {};
}

bool clientUpload(BlockingClient& client, firmware::UploadKind kind, const Bytes& file,
                  std::string_view fileName) {
  // Passes over the factory and software records that may come before the acceptance. Any other
  // record, or an empty payload from a failed link, ends the upload. The empty test has to come
  // first, since payload[0] is read next.
  auto awaitReady = [&client] {
    for (;;) {
      const auto payload = client.readFrame();
      if (payload.empty()) return false;
      if (payload[0] == wire::kRecAccepted) return true;
      if (payload[0] != wire::kRecFactory && payload[0] != wire::kRecSoftware) return false;
    }
  };
  const auto announce = firmware::announcement(kind, static_cast<std::uint32_t>(file.size()));
  if (!client.send(announce.data(), announce.size()) || !awaitReady()) return false;
  firmware::BlockSequencer blocks(kind, file, fileName);
  // One buffer serves the whole upload. Just the first written.length bytes are sent, so leftovers
  // of a longer block stay behind.
  std::array<std::uint8_t, wire::kSoftwareBlockSize> block{};
  while (!blocks.finished()) {
    const auto written = blocks.nextInto(block);
    if (!client.send(block.data(), written.length) || !awaitReady()) return false;
  }
  return true;
}

// ---- Display scan -------------------------------------------------------------------------------

namespace {
constexpr int kScanHeight = display::kScreenHeight;
}

bool pictureMatches(const QImage& bitmap, int width) {
  // The format fixes three bytes per pixel and the size leaves room for the border on both sides,
  // so the pointer arithmetic below stays inside each row. A larger bitmap is accepted.
  if (bitmap.format() != QImage::Format_RGB888 || bitmap.width() < width + 2 * display::kBorder ||
      bitmap.height() < kScanHeight + 2 * display::kBorder) {
    return false;
  }
  for (int y = 0; y < kScanHeight; ++y) {
    // Device pixel (0, 0) lies kBorder rows down and kBorder pixels in, hence the three bytes per
    // border pixel.
    const std::uint8_t* row = bitmap.constScanLine(y + display::kBorder) + 3 * display::kBorder;
    for (int x = 0; x < width; ++x) {
      const display::Rgb want = display::kDevicePixelTable[sim::testPicturePixel(x, y)];
      const std::uint8_t* got = row + 3 * x;
      if (got[0] != want.r || got[1] != want.g || got[2] != want.b) return false;
    }
  }
  return true;
}

bool isScanAck(std::uint8_t first) { return first == wire::kScanAck; }

bool waitForScanAcks(sim::DeviceSimulator& device, int width) {
  const auto start = Clock::now();
  // Tests for the exact count: a device that has already counted more than `width`
  // acknowledgements runs into the time-out and fails too.
  while (device.stats().scanAcks != static_cast<std::size_t>(width)) {
    if (secondsSince(start) > 2) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Builds the request and one acknowledgement byte per column up front, so that scan() spends no
// time on them. zeros_ is as long as the widest possible batch, which is all columns at once.
ClientScanner::ClientScanner(BlockingClient& client, int width)
    : client_(client),
      width_(width),
      picture_(display::kImageWidth, display::kImageHeight, QImage::Format_RGB888),
      zeros_(static_cast<std::size_t>(width), wire::kScanAck) {
  request_ = display::scanRequest(0, 0, width, kScanHeight);
  picture_.fill(Qt::black);
}

std::string ClientScanner::scan() {
  const std::size_t length = display::columnRecordLength(kScanHeight);
  if (!client_.send(request_.data(), request_.size())) return "the link failed";
  const auto status = client_.readFrame();
  // The status must have the exact size and start with 0. Anything else, including the empty frame
  // of a failed link, means that no columns are awaited.
  if (status.size() != wire::kScanStatusSize || status[0] != 0) return "no acceptance";
  int received = 0;
  while (received < width_) {
    std::size_t batch = 0;
    // The first read waits, and the following ones take just what has already arrived. If three
    // columns are there, batch becomes 3 and one write acknowledges all three.
    for (auto column = client_.readFrame(); !column.empty() && received < width_;
         column = client_.takeArrivedFrame()) {
      // Columns must come in order from 0, so a lost, repeated or swapped column is caught here,
      // before it is drawn.
      if (column.size() != length || wire::readLe16(column.data()) != received) {
        return format("wrong column %d", received);
      }
      display::drawColumn(picture_.bits(), static_cast<std::size_t>(picture_.bytesPerLine()),
                          picture_.width(), picture_.height(), received + display::kBorder,
                          display::kBorder, column.data() + wire::kScanColumnHeader, kScanHeight);
      ++received;
      ++batch;
    }
    // An empty batch means that the waiting read failed. If the link broke while arrived frames
    // were being taken, the batch merely ends early and this send reports the failure.
    if (batch == 0 || !client_.send(zeros_.data(), batch)) return "the link failed";
  }
  return {};
}

// ---- Recording copy -----------------------------------------------------------------------------

std::optional<sim::EncodedAudio> audioOfRecords(std::size_t records, std::uint8_t flags) {
  // The sweep stretches with the frame count, so the pairs a record holds barely change from one
  // attempt to the next.
  const int rateCode = flags >> wire::kFlagRateShift;
  // Just a first guess. Each attempt encodes the audio, counts the records it filled and corrects
  // the frame count from that.
  std::size_t frames = records * 600;
  for (int attempt = 0; attempt < 8; ++attempt) {
    sim::EncodedAudio audio = sim::encodeAudio(sim::sineSweepWithNoise(frames, rateCode), flags);
    const std::size_t got = audio.data.size() / wire::kFileDataBytes;
    if (got == records) return audio;
    // Padding counts as content here, since it fills records too. If 10 records are wanted and
    // 6000 frames without padding gave 12, a record holds 500, and the next attempt uses 9.5 * 500
    // = 4750 frames.
    const double perRecord =
        static_cast<double>(frames + audio.paddingPairs) / static_cast<double>(got);
    // Aim at the middle of the last record.
    frames =
        static_cast<std::size_t>(std::max(1.0, (static_cast<double>(records) - 0.5) * perRecord));
  }
  // Eight attempts did not hit the exact count, so the caller must be ready to get no audio.
  return std::nullopt;
}

bool isCopyRequest(std::uint8_t first) {
  return first == wire::kRecorderStart || first == wire::kRecorderNext;
}

std::string checkFile(const QString& path, std::size_t prefix, const Bytes& expected) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "no file " + path.toStdString();
  const QByteArray bytes = file.readAll();
  const auto size = static_cast<std::size_t>(bytes.size());
  // Comparing sizes first also keeps std::equal within the file, because it takes its length from
  // `expected` alone.
  if (size != prefix + expected.size()) {
    return format("%s holds %zu bytes, %zu expected", path.toStdString().c_str(), size,
                  prefix + expected.size());
  }
  if (!std::equal(expected.begin(), expected.end(),
                  reinterpret_cast<const std::uint8_t*>(bytes.constData()) + prefix)) {
    return path.toStdString() + " differs from what the recording holds";
  }
  return {};
}

std::string compareFiles(const QString& path, const QString& other) {
  QFile a(path);
  QFile b(other);
  if (!a.open(QIODevice::ReadOnly)) return "no file " + path.toStdString();
  if (!b.open(QIODevice::ReadOnly)) return "no file " + other.toStdString();
  const QByteArray x = a.readAll();
  const QByteArray y = b.readAll();
  if (x == y) return {};
  // Where one file is the beginning of the other, this is the shorter length: files of 10 and 12
  // bytes that agree on the first 10 differ from byte 10 on.
  const auto differs = std::mismatch(x.begin(), x.end(), y.begin(), y.end()).first - x.begin();
  return format("%s (%lld bytes) and %s (%lld bytes) differ from byte %lld on",
                path.toStdString().c_str(), static_cast<long long>(x.size()),
                other.toStdString().c_str(), static_cast<long long>(y.size()),
                static_cast<long long>(differs));
}

namespace {

// The exchange of a copy: the file header to header(record, units), then one request per data
// record, each checked for its code and sequence and handed to data(record). False when the link
// failed, a record was wrong or a callback refused it.
template <class Header, class Data>
bool receiveCopy(BlockingClient& client, int row, Header&& header, Data&& data) {
  // The same array serves the whole copy: after the header just its first byte changes, from the
  // start code to the next code.
  std::array<std::uint8_t, wire::kRecorderCommandSize> command{
      wire::kRecorderStart, wire::kRecorderCopy, static_cast<std::uint8_t>(row),
      wire::kRecorderFiller, wire::kRecorderFiller};
  if (!client.send(command.data(), command.size())) return false;
  const auto first = client.readFrame();
  if (first.size() != wire::kFileHeaderSize ||
      wire::readLe16(first.data()) != wire::kRecFileHeader) {
    return false;
  }
  const std::uint32_t units = wire::readLe32(first.data() + wire::kFileHeaderUnits);
  // Runs before any data record is requested, so a callback that refuses the header ends the copy
  // at once.
  if (!header(first.data(), units)) return false;
  command[0] = wire::kRecorderNext;
  // Counts units, not records. A record's sequence is the low 16 bits of its first unit, so one
  // starting at unit 65536 would carry 0. A header announcing 0 units leads to no request.
  for (std::uint32_t received = 0; received < units; received += wire::kUnitsPerDataRecord) {
    if (!client.send(command.data(), command.size())) return false;
    const auto record = client.readFrame();
    if (record.size() != wire::kFileDataSize ||
        wire::readLe16(record.data()) != wire::kRecFileData ||
        wire::readLe16(record.data() + wire::kFileDataSequence) !=
            static_cast<std::uint16_t>(received)) {
      return false;
    }
    if (!data(record.data())) return false;
  }
  return true;
}

// A file written as QSaveFile writes one: into a temporary file beside the target, which takes
// the target's place only once every byte has reached the disk, and goes away otherwise.
class SavedFile {
 public:
  explicit SavedFile(const QString& target) : target_(QFile::encodeName(target).toStdString()) {
    // The temporary file shares the target's directory, so rename() stays within one file system
    // and can replace the target in one step. mkostemp writes the chosen name into the string,
    // which therefore has to be writable.
    std::string name = target_ + ".XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      // Set just when the file was really created, because the destructor unlinks whatever this
      // names.
      temporary_ = std::move(name);
    } else {
      fail("cannot create a file beside " + target_);
    }
  }
  // After a successful commit() both members are cleared and nothing happens here. On any earlier
  // exit this closes and removes the temporary file.
  ~SavedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  SavedFile(const SavedFile&) = delete;
  SavedFile& operator=(const SavedFile&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  bool write(const std::uint8_t* data, std::size_t n) {
    // A short write carries on with the remainder and an interrupted one is retried. Once an error
    // is recorded, later calls write nothing and return false, so a caller may test the result
    // late.
    while (ok() && n > 0) {
      const ssize_t written = ::write(fd_, data, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return fail("write");
      data += written;
      n -= static_cast<std::size_t>(written);
    }
    return ok();
  }

  bool writeAt(off_t offset, const std::uint8_t* data, std::size_t n) {
    while (ok() && n > 0) {
      // pwrite leaves the append position alone, so write() and writeAt() can be mixed.
      const ssize_t written = ::pwrite(fd_, data, n, offset);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return fail("pwrite");
      data += written;
      n -= static_cast<std::size_t>(written);
      offset += written;
    }
    return ok();
  }

  // Flushes the file to the disk and renames it over the target.
  bool commit() {
    if (!ok()) return false;
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // a file with missing contents.
    if (::fdatasync(fd_) != 0) return fail("fdatasync");
    const int fd = fd_;
    // Given up before close(), so that the destructor does not close the descriptor a second time
    // when close() reports an error.
    fd_ = -1;
    if (::close(fd) != 0) return fail("close");
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail("rename");
    temporary_.clear();
    return true;
  }

 private:
  bool fail(const std::string& what) {
    // The first error wins, since later ones tend to follow from it. The false result lets callers
    // fail and return in one statement.
    if (error_.empty()) error_ = target_ + ": " + what + ": " + std::strerror(errno);
    return false;
  }

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace

bool clientCopy(BlockingClient& client, int row, Bytes& kept) {
  // Drops the storage of an earlier copy, so that each measured copy allocates its own memory.
  kept = Bytes();
  return receiveCopy(
      client, row,
      [&kept](const std::uint8_t*, std::uint32_t units) {
        kept.reserve(std::size_t{units} * wire::kRecorderUnitBytes);
        return true;
      },
      [&kept](const std::uint8_t* record) {
        // The last record is kept whole too, even when the recording's units end inside it.
        kept.insert(kept.end(), record + wire::kFileDataOffset, record + wire::kFileDataSize);
        return true;
      });
}

std::string clientCopyToFile(BlockingClient& client, int row, bool decode, const QString& path) {
  // Created before the first command, so a target that cannot be written stops the copy without
  // troubling the device.
  SavedFile file(path);
  if (!file.ok()) return file.error();
  recorder::RecordingCopy copy;
  copy.start(decode);
  // Chunks of two batches: a batch and the record that completes it lie in one piece of memory,
  // so that each batch goes to the file in one write.
  recorder::FileStream batch(2 * kCopyBatchBytes);
  const auto writeBatch = [&file, &batch] {
    batch.forEachChunk(
        [&file](const std::uint8_t* data, std::size_t n) { return file.write(data, n); });
    batch.truncate(0);
    return file.ok();
  };
  // Filled by the callbacks when they refuse a record. It stays empty when the link or the file
  // failed, which is how the causes are told apart after the exchange.
  std::string wrong;
  const bool received = receiveCopy(
      client, row,
      [&](const std::uint8_t* record, std::uint32_t) {
        if (copy.fileHeader(record, batch) != recorder::kCopyRecordTreated) {
          wrong = "the file header was refused";
        } else if (copy.drawsImage()) {
          wrong = "a screen recording makes no file";
        }
        return wrong.empty();
      },
      [&](const std::uint8_t* record) {
        if (copy.fileData(record, batch, {}) != recorder::kCopyRecordTreated) {
          wrong = "a data record was refused";
          return false;
        }
        // Returning false after a failed write stops the exchange at this record instead of
        // fetching the rest.
        return batch.size() < kCopyBatchBytes || writeBatch();
      });
  if (!received) return !wrong.empty() ? wrong : file.ok() ? "the link failed" : file.error();
  // Writes the last, partly filled batch, which did not reach the limit inside the exchange.
  if (!writeBatch()) return file.error();
  if (copy.writesWav()) {
    // The header depends on the number of bytes produced, which is known just now, so it goes over
    // the start of the file. This has to precede commit(), which closes the file.
    auto header = recorder::wavHeader(copy.RecordingFlags, copy.FileUnits);
    if (!recorder::completeWavHeader(header, copy.fileBytes())) return "too long for a WAV file";
    if (!file.writeAt(0, header.data(), header.size())) return file.error();
  }
  return file.commit() ? std::string() : file.error();
}

// ---- Memory slots -------------------------------------------------------------------------------

namespace {
constexpr int kSlots = static_cast<int>(wire::kSlotCount);
}

bool isSlotCommand(std::uint8_t first) {
  return first == wire::kCmdSlotRead || first == wire::kCmdSlotWrite;
}

Bytes slotTableToWrite(std::uint32_t run) {
  Bytes bytes(wire::kSlotTableSize);
  // The multiplier is odd, so different runs give different seeds, and the constant keeps run 0
  // from starting at 0, a state that the shifts below could not leave.
  std::uint32_t state = 0x9E3779B9u ^ (run * 0x85EBCA6Bu);
  for (std::uint8_t& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

bool clientReadSlots(BlockingClient& client, Bytes& table) {
  table.assign(wire::kSlotTableSize, kStaleSlotByte);
  const std::uint8_t request = wire::kCmdSlotRead;
  // Slots count from 1 on the wire and from 0 in the table, so slot 3 lands at twice the record
  // size. On failure the slots not yet read keep the stale byte.
  for (int slot = 1; slot <= kSlots; ++slot) {
    if (!client.send(&request, 1)) return false;
    const auto block = client.readFrame();
    // The slot number in the block must match the request's position, so a skipped or repeated
    // block fails instead of landing in the wrong place.
    if (block.size() != wire::kSlotBlockSize ||
        (wire::readLe32(block.data()) & 0xFF) != wire::kRecSlotBlock ||
        wire::readLe32(block.data() + wire::kSlotBlockSlotOffset) !=
            static_cast<std::uint32_t>(slot)) {
      return false;
    }
    std::copy(block.begin() + wire::kSlotBlockRecordOffset, block.end(),
              table.begin() + (slot - 1) * static_cast<std::ptrdiff_t>(wire::kSlotRecordSize));
  }
  return true;
}

// The table must hold kSlots whole records, as its size is not tested here. A failure leaves the
// slots before it already written.
bool clientWriteSlots(BlockingClient& client, const Bytes& table) {
  std::array<std::uint8_t, wire::kSlotWriteSize> command{};
  command[0] = wire::kCmdSlotWrite;
  for (int slot = 1; slot <= kSlots; ++slot) {
    command[1] = static_cast<std::uint8_t>(slot);
    const auto record =
        table.begin() + (slot - 1) * static_cast<std::ptrdiff_t>(wire::kSlotRecordSize);
    std::copy(record, record + wire::kSlotRecordSize,
              command.begin() + wire::kSlotWriteRecordOffset);
    if (!client.send(command.data(), command.size())) return false;
    // Each command waits for its status, so a refused slot is noticed before the next one is sent.
    const auto status = client.readFrame();
    if (status.size() != 4 || wire::readLe32(status.data()) != 0) return false;
  }
  return true;
}

}  // namespace bench
