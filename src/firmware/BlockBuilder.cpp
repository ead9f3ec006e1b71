/*
 * Turns a file into the numbered blocks of an upload. A LAN block carries one header and 256 file
 * bytes; a software upload sends the name first, then blocks of 64 groups, each with its own
 * header and 4 file bytes. The running sequence number fills the headers and also decides when the
 * name blocks are over, while the count of bytes sent decides where to read and when the file is
 * finished.
 */
#include "firmware/BlockBuilder.h"

#include <algorithm>
#include <cstring>

namespace firmware {

namespace {

// "Bytes sent:" replaces "Clearing memory:" once sending is clearly under way: a software upload
// reaches this window with its second data block, a LAN upload with its second block.
constexpr std::uint32_t kCaptionSoftwareAbove = 64;
constexpr std::uint32_t kCaptionLanAbove = 1;
constexpr std::uint32_t kCaptionBelow = 120;

constexpr std::size_t kGroupData = wire::kSoftwareGroupSize - 1;

}  // namespace

std::uint8_t headerByte(std::uint32_t q) {
  // The number wraps after 7 bits: 127 gives 0xFF, 128 gives 0x80.
  return static_cast<std::uint8_t>(wire::kBlockHeaderFlag | (q & wire::kBlockSequenceMask));
}

std::array<std::uint8_t, wire::kAnnounceSize> announcement(UploadKind kind, std::uint32_t size) {
  std::array<std::uint8_t, wire::kAnnounceSize> bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  wire::writeLe32(bytes.data() + 1, size);
  return bytes;
}

BlockSequencer::BlockSequencer(UploadKind kind, std::span<const std::uint8_t> file,
                               std::string_view name8bit)
    : kind_(kind), file_(file) {
  // A longer name is cut to fit; a shorter one leaves zero bytes behind it.
  const std::size_t n = std::min(name8bit.size(), wire::kNameFieldSize - wire::kNameFieldOffset);
  for (std::size_t i = 0; i < n; ++i) {
    nameField_[wire::kNameFieldOffset + i] = static_cast<std::uint8_t>(name8bit[i]);
  }
}

BlockSequencer::Block BlockSequencer::next() {
  Block block{std::vector<std::uint8_t>(wire::kSoftwareBlockSize), false};
  const Written w = nextInto(Buffer(block.bytes.data(), wire::kSoftwareBlockSize));
  block.bytes.resize(w.length);
  block.bytesSentCaption = w.bytesSentCaption;
  return block;
}

BlockSequencer::Written BlockSequencer::nextInto(Buffer out) {
  if (kind_ == UploadKind::Lan) return lanBlock(out);
  if (sequence_ <= wire::kNameBlocks) return nameBlock(out);
  return softwareBlock(out);
}

BlockSequencer::Written BlockSequencer::nameBlock(Buffer out) {
  out[0] = headerByte(sequence_);
  // The sequence starts at 1, so block 1 takes the field's first 4 bytes. sent_ stays unchanged,
  // as no file bytes go out here.
  std::memcpy(out.data() + 1, nameField_.data() + kGroupData * (sequence_ - 1), kGroupData);
  ++sequence_;
  return {wire::kNameBlockSize, false};
}

BlockSequencer::Written BlockSequencer::softwareBlock(Buffer out) {
  // Taken before the loops below advance sequence_ by 64.
  const bool caption = sequence_ > kCaptionSoftwareAbove && sequence_ < kCaptionBelow;
  const std::size_t left = remaining();
  const std::uint8_t* src = cursor();
  std::uint8_t* dst = out.data();
  // Whole groups first, then at most one part-filled group, then filler groups.
  const std::size_t whole = std::min(left / kGroupData, wire::kSoftwareGroups);
  for (std::size_t g = 0; g < whole; ++g, dst += wire::kSoftwareGroupSize, src += kGroupData) {
    dst[0] = headerByte(sequence_++);
    std::memcpy(dst + 1, src, kGroupData);
  }
  // With 10 bytes left, two groups are whole and rest is 2: the third group gets 2 file bytes and
  // 2 pad bytes, and the other 61 are filler.
  std::size_t rest = whole < wire::kSoftwareGroups ? left - whole * kGroupData : 0;
  for (std::size_t g = whole; g < wire::kSoftwareGroups; ++g, dst += wire::kSoftwareGroupSize) {
    dst[0] = headerByte(sequence_++);
    std::memset(dst + 1, wire::kUploadPadByte, kGroupData);
    if (rest > 0) {
      std::memcpy(dst + 1, src, rest);
      rest = 0;
    }
  }
  // Counts a full block even when the last one is padded: a 300-byte file ends at 512, which is
  // why finished() tests with >=.
  sent_ += wire::kFileBytesPerBlock;
  return {wire::kSoftwareBlockSize, caption};
}

BlockSequencer::Written BlockSequencer::lanBlock(Buffer out) {
  const bool caption = sequence_ > kCaptionLanAbove && sequence_ < kCaptionBelow;
  const std::size_t left = remaining();
  const std::size_t take = std::min(left, wire::kFileBytesPerBlock);
  out[0] = headerByte(sequence_++);
  if (take > 0) std::memcpy(out.data() + 1, cursor(), take);
  // Padding keeps a short last block at its full length.
  std::memset(out.data() + 1 + take, wire::kUploadPadByte, wire::kFileBytesPerBlock - take);
  sent_ += wire::kFileBytesPerBlock;
  return {wire::kLanBlockSize, caption};
}

}  // namespace firmware
