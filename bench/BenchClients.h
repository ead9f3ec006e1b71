// The minimal client's side of every exchange the end-to-end benchmarks measure, and the checks
// of what an exchange left behind (bytes on the device, a picture, a file). The window's
// benchmarks and the device layer's share them, so that both compare with the same client.
#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AudioEncoder.h"
#include "BenchCore.h"
#include "firmware/BlockBuilder.h"
#include "link/Wire.h"

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// ---- Firmware upload ----------------------------------------------------------------------------

// A file image without a period of 256, so that a block sent twice or out of order shows.
Bytes uploadImage(std::size_t size);
// The blocks an upload of `size` bytes sends, the name blocks included.
std::size_t uploadBlockCount(firmware::UploadKind kind, std::size_t size);
bool isUploadBlock(std::uint8_t first);
// What is wrong with the upload the device holds; empty when it holds exactly `file`.
std::string checkUpload(sim::DeviceSimulator& device, const Bytes& file);
// The minimal client: announce, wait out the clearing, then one block per answer 0.
bool clientUpload(BlockingClient& client, firmware::UploadKind kind, const Bytes& file,
                  std::string_view fileName);

// ---- Display scan -------------------------------------------------------------------------------

// Whether the bitmap (810 x 490 RGB888, device pixels at the border) shows the simulator's test
// picture in its first `width` columns.
bool pictureMatches(const QImage& bitmap, int width);
bool isScanAck(std::uint8_t first);
// The last acknowledgement may still be on its way when a scan has ended: waits up to 2 s for
// the device to count all `width` of them.
bool waitForScanAcks(sim::DeviceSimulator& device, int width);

// The minimal client's scan of the full height: request, status, then after every read one
// write that acknowledges all the columns that have arrived by then.
class ClientScanner {
 public:
  ClientScanner(BlockingClient& client, int width);
  // Empty when the scan went right, else what went wrong. Each column is drawn into picture(),
  // as the program draws it into the display image: the same job, not only the same exchanges.
  std::string scan();
  const QImage& picture() const { return picture_; }

 private:
  BlockingClient& client_;
  int width_;
  QImage picture_;
  std::vector<std::uint8_t> zeros_;
  std::array<std::uint8_t, wire::kScanRequestSize> request_{};
};

// ---- Recording copy -----------------------------------------------------------------------------

inline constexpr std::size_t kMiB = std::size_t{1} << 20;
inline constexpr std::size_t kRecordsPerMiB = kMiB / wire::kFileDataBytes;
inline constexpr std::size_t kWavHeaderBytes = 44;

// Realistic audio whose encoded data is exactly `records` data records.
std::optional<sim::EncodedAudio> audioOfRecords(std::size_t records, std::uint8_t flags);
bool isCopyRequest(std::uint8_t first);
// What is wrong with the copied file: it must hold `prefix` bytes (the WAV header) and then
// exactly `expected`.
std::string checkFile(const QString& path, std::size_t prefix, const Bytes& expected);
// What differs between two files; empty when they hold the same bytes.
std::string compareFiles(const QString& path, const QString& other);
// The minimal client's copy of the recording in `row`: the header, then one request per data
// record, each record checked and its data kept in memory as it came (no decoding, no file).
bool clientCopy(BlockingClient& client, int row, Bytes& kept);
// The minimal client's copy doing the program's whole job: the same exchange, each record
// decoded to WAV samples (decode) or kept raw by the project's own RecordingCopy, the output
// written in batches of `kCopyBatchBytes` into a temporary file beside `path`, which is flushed
// to the disk (fdatasync) and renamed over `path` once the copy is complete. Empty when the
// copy went right, else what went wrong; a failed copy leaves no file.
inline constexpr std::size_t kCopyBatchBytes = std::size_t{64} << 10;  // as the program's batches
std::string clientCopyToFile(BlockingClient& client, int row, bool decode, const QString& path);

// ---- Memory slots -------------------------------------------------------------------------------

inline constexpr std::uint8_t kStaleSlotByte = 0xA5;  // a table before a read, so old bytes fail

bool isSlotCommand(std::uint8_t first);
// A table to write that differs from run to run, so that each write changes the whole device.
Bytes slotTableToWrite(std::uint32_t run);
// The minimal client's full read: 63 single bytes 16, each block checked and kept in place.
bool clientReadSlots(BlockingClient& client, Bytes& table);
// The minimal client's full write: 63 commands of 260 bytes, each answered by status 0.
bool clientWriteSlots(BlockingClient& client, const Bytes& table);

}  // namespace bench
