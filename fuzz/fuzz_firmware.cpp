// A firmware upload of any file under any name: the checks before it, the announcement, and every
// block, each compared with the block layout rebuilt here byte by byte. next() and nextInto()
// must build the same blocks.
//
// Byte 0: bit 0 makes a LAN-driver upload (else device software). Byte 1: from 0xC0 on, the file
// is its bytes repeated (low 6 bits) + 1 times, so that sequence numbers wrap. Bytes 2 and 3-4:
// the LAN-driver and software versions the device reports. Byte 5: k, then a name of k bytes.
// The rest: the file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "SoftwareCheckModel.h"
#include "firmware/BlockBuilder.h"
#include "firmware/FirmwareVersion.h"
#include "link/Identification.h"

namespace {

constexpr std::size_t kMaxFile = 40 * 1024;  // past the 128th LAN-driver block
constexpr std::uint8_t kPad = 0xFF;          // every byte past the file's end

std::uint8_t header(std::uint32_t q) { return static_cast<std::uint8_t>(0x80 | (q & 0x7F)); }

// The upload's blocks, as the device must receive them.
class BlockModel {
 public:
  BlockModel(bool lan, const std::vector<std::uint8_t>& file, std::string_view name)
      : lan_(lan), file_(file) {
    // Two filler bytes (zero), then the name's first ten characters (zero where it is shorter).
    for (std::size_t i = 0; i < 10 && i < name.size(); ++i)
      field_[2 + i] = static_cast<std::uint8_t>(name[i]);
  }

  bool finished() const { return sent_ >= file_.size(); }
  std::uint64_t sent() const { return sent_; }
  std::uint32_t sequence() const { return q_; }

  // Builds the next block into block; returns whether "Bytes sent:" is to be shown with it.
  bool next(std::vector<std::uint8_t>& block) {
    block.clear();
    if (lan_) {
      // "Bytes sent:" from the second block to the 119th.
      const bool caption = q_ > 1 && q_ < 120;
      block.push_back(header(q_++));
      appendFileBytes(block, 256);
      sent_ += 256;
      return caption;
    }
    if (q_ <= 3) {
      block.push_back(header(q_));
      block.insert(block.end(), field_.begin() + 4 * (q_ - 1), field_.begin() + 4 * q_);
      ++q_;
      return false;
    }
    // Only while the second data block is built (Q 68 then).
    const bool caption = q_ > 64 && q_ < 120;
    for (int group = 0; group < 64; ++group) {
      block.push_back(header(q_++));
      appendFileBytes(block, 4);
    }
    sent_ += 256;
    return caption;
  }

 private:
  void appendFileBytes(std::vector<std::uint8_t>& block, std::size_t n) {
    const std::size_t from = std::min(at_, file_.size());
    const std::size_t take = std::min(n, file_.size() - from);
    block.insert(block.end(), file_.begin() + from, file_.begin() + from + take);
    block.insert(block.end(), n - take, kPad);
    at_ += n;
  }

  bool lan_;
  const std::vector<std::uint8_t>& file_;
  std::array<std::uint8_t, 12> field_{};
  std::uint64_t sent_ = 0;
  std::size_t at_ = 0;
  std::uint32_t q_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  FuzzInput in(input, size);
  const bool lan = (in.byte() & 1) != 0;
  const std::uint8_t repeat = in.byte();
  const std::uint8_t lanVersion = in.byte();
  const auto softwareVersion = static_cast<std::int16_t>(in.le16());
  const std::vector<std::uint8_t> nameBytes = in.take(in.byte());
  const std::string_view name(reinterpret_cast<const char*>(nameBytes.data()), nameBytes.size());
  const std::vector<std::uint8_t> content = in.rest();
  std::vector<std::uint8_t> file;
  for (int i = 0; i <= (repeat >= 0xC0 ? repeat & 0x3F : 0) && file.size() < kMaxFile; ++i)
    file.insert(file.end(), content.begin(), content.end());

  // The checks before an upload.
  const std::size_t dot = name.rfind('.');
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  if (firmware::isSoftwareExtension(ext) != (ext == ".ZQP" || ext == ".zqp")) __builtin_trap();
  if (firmware::isLanExtension(ext) != (ext == ".BIN" || ext == ".bin")) __builtin_trap();
  fuzzmodel::expectSoftwareCheck(
      name, identificationText(lanVersion, std::uint16_t{0x74}, softwareVersion));

  const auto kind = lan ? firmware::UploadKind::Lan : firmware::UploadKind::Software;
  const auto size32 = static_cast<std::uint32_t>(file.size());
  const auto announce = firmware::announcement(kind, size32);
  const std::array<std::uint8_t, 5> wantAnnounce = {
      static_cast<std::uint8_t>(lan ? 9 : 12), static_cast<std::uint8_t>(size32),
      static_cast<std::uint8_t>(size32 >> 8), static_cast<std::uint8_t>(size32 >> 16),
      static_cast<std::uint8_t>(size32 >> 24)};
  if (announce != wantAnnounce) __builtin_trap();

  // Two sequencers, one per way of building, and the model.
  firmware::BlockSequencer viaVector(kind, file, name);
  firmware::BlockSequencer viaBuffer(kind, file, name);
  BlockModel model(lan, file, name);
  std::vector<std::uint8_t> want;
  std::vector<std::uint8_t> buffer(320);  // exactly the longest block
  if (viaVector.fileSize() != file.size()) __builtin_trap();
  for (;;) {
    if (viaVector.finished() != model.finished() || viaBuffer.finished() != model.finished())
      __builtin_trap();
    if (model.finished()) break;
    const bool caption = model.next(want);
    const firmware::BlockSequencer::Block block = viaVector.next();
    const firmware::BlockSequencer::Written written =
        viaBuffer.nextInto(firmware::BlockSequencer::Buffer(buffer.data(), buffer.size()));
    if (block.bytes != want || block.bytesSentCaption != caption) __builtin_trap();
    if (written.length != want.size() || written.bytesSentCaption != caption ||
        std::memcmp(buffer.data(), want.data(), want.size()) != 0)
      __builtin_trap();
    for (const firmware::BlockSequencer* s : {&viaVector, &viaBuffer})
      if (s->bytesSent() != model.sent() || s->sequence() != model.sequence()) __builtin_trap();
  }
  // B ends at the file size rounded up to whole blocks.
  if (viaVector.bytesSent() != (file.size() + 255) / 256 * 256) __builtin_trap();
  return 0;
}
