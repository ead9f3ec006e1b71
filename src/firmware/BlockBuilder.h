// Builds the messages of a firmware upload: the announcement and, one at a time, the blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "firmware/FirmwareVersion.h"
#include "link/Wire.h"

namespace firmware {

std::uint8_t headerByte(std::uint32_t q);  // 0x80 | (q & 0x7F)

// Kind byte, then the file size as u32 little-endian.
std::array<std::uint8_t, wire::kAnnounceSize> announcement(UploadKind kind, std::uint32_t size);

// Produces the upload's blocks one at a time, exactly as the transfer builds them. Keeps a view
// of the file, not a copy: the file must outlive the sequencer.
class BlockSequencer {
 public:
  BlockSequencer(UploadKind kind, std::span<const std::uint8_t> file, std::string_view name8bit);

  std::uint64_t bytesSent() const { return sent_; }        // B
  std::uint64_t fileSize() const { return file_.size(); }  // S
  bool finished() const { return sent_ >= file_.size(); }  // B >= S
  std::uint32_t sequence() const { return sequence_; }     // Q (starts at 1)

  struct Block {
    std::vector<std::uint8_t> bytes;  // 5 (name block), 320 (software data) or 257 (LAN)
    bool bytesSentCaption;            // true when "Bytes sent:" is to be shown now
  };
  Block next();  // precondition: !finished()

  // The same without allocating: writes the block into out and returns its length in bytes.
  struct Written {
    std::size_t length;
    bool bytesSentCaption;
  };
  using Buffer = std::span<std::uint8_t, wire::kSoftwareBlockSize>;
  Written nextInto(Buffer out);  // precondition: !finished()

 private:
  // Guards the file view even when next() is called past the end.
  std::size_t remaining() const {
    return finished() ? 0 : static_cast<std::size_t>(file_.size() - sent_);
  }
  const std::uint8_t* cursor() const { return file_.data() + (file_.size() - remaining()); }
  Written nameBlock(Buffer out);
  Written softwareBlock(Buffer out);
  Written lanBlock(Buffer out);

  UploadKind kind_;
  std::span<const std::uint8_t> file_;
  std::array<std::uint8_t, wire::kNameFieldSize> nameField_{};
  std::uint64_t sent_ = 0;
  std::uint32_t sequence_ = 1;
};

}  // namespace firmware
