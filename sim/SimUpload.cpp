// The device's firmware side: the upload announcement, the clearing of its memory, and the
// name and data blocks, reassembled and checked header by header.
#include <algorithm>
#include <chrono>
#include <string>

#include "SimInternal.h"
#include "link/Wire.h"

namespace sim {
namespace {

constexpr int kNameBlocks = static_cast<int>(wire::kNameBlocks);

// The header for sequence number q: the flag plus the low bits that the mask keeps, so the visible
// number wraps while the counter runs on.
std::uint8_t sequenceHeader(std::uint32_t q) {
  return static_cast<std::uint8_t>(wire::kBlockHeaderFlag | (q & wire::kBlockSequenceMask));
}

}  // namespace

// Clears everything left from an earlier upload before answering. The sequence starts at 1, so the
// first header expected carries 1, not 0.
void DeviceSimulator::Impl::startUpload(std::uint8_t kind, std::uint32_t size) {
  uploadKind = kind;
  uploadFile.clear();
  uploadName.clear();
  stats.uploadComplete = false;
  uploadSize = size;
  sequence = 1;
  namesReceived = 0;
  blockIndex = 0;
  dataBlocks = 0;
  // Rounds up to whole blocks: 256 bytes need 1, 257 need 2 and 0 need none. The 64-bit sum keeps
  // a size near the 32-bit limit from wrapping.
  expectedBlocks = static_cast<std::uint32_t>((std::uint64_t{size} + 255) / 256);

  answer(config.announceAnswer);
  // Any other answer refuses the upload, and the mode does not change.
  if (config.announceAnswer != wire::kRecFactory) return;
  const Micros delay = std::chrono::milliseconds(std::max(0, config.clearingDelayMs));
  // Each answer carries the delay: with a busy count of 3, three busy records come before the
  // accepting one.
  for (int i = 0; i < config.clearingBusyCount; ++i) answer(wire::kRecSoftware, delay);
  answer(wire::kRecAccepted, delay);
  // An empty file is complete at once; upload mode would wait for a block that never comes.
  if (size == 0) {
    stats.uploadComplete = true;
    return;
  }
  mode = Mode::kUpload;
}

// Depends on the progress so far: a software upload changes size after its last name block, so
// this has to be asked anew for each block.
std::size_t DeviceSimulator::Impl::blockSize() const {
  if (uploadKind == wire::kCmdAnnounceLan) return wire::kLanBlockSize;
  return namesReceived < kNameBlocks ? wire::kNameBlockSize : wire::kSoftwareBlockSize;
}

// Stores and checks the block first, then answers. The index counts name and data blocks together
// from 0, and failAtBlock refers to that count.
void DeviceSimulator::Impl::handleBlock(const Bytes& block) {
  const int index = blockIndex++;
  if (uploadKind == wire::kCmdAnnounceSoftware && namesReceived < kNameBlocks) {
    handleName(block, index);
  } else {
    handleData(block, index);
  }

  if (index == config.failAtBlock) {
    answer(config.failCode);
    endUpload();
    return;
  }
  for (int i = 0; i < config.busyBeforeAck; ++i) answer(wire::kRecSoftware);
  answer(wire::kRecAccepted);
  // Cannot hold during the name blocks: dataBlocks is still 0 then, and an upload with no expected
  // blocks never enters this mode.
  if (dataBlocks == expectedBlocks) {
    uploadFile.resize(uploadSize);
    stats.uploadComplete = true;
    endUpload();
  }
}

// A wrong header is recorded, but the name bytes are kept and the upload goes on. The sequence
// continues into the data blocks.
void DeviceSimulator::Impl::handleName(const Bytes& block, int index) {
  const std::uint8_t expected = sequenceHeader(sequence++);
  if (block[0] != expected) {
    violation("name block " + std::to_string(index) + ": header " + detail::hexByte(block[0]) +
              ", expected " + detail::hexByte(expected));
  }
  uploadName.insert(uploadName.end(), block.begin() + 1, block.end());
  ++namesReceived;
}

void DeviceSimulator::Impl::handleData(const Bytes& block, int index) {
  // Gather the 256 file bytes, checking every header byte on the way.
  Bytes bytes;
  bytes.reserve(wire::kFileBytesPerBlock);
  // Only the first wrong header of a block is reported, though the sequence advances for each one.
  bool headersOk = true;
  auto checkHeader = [&](std::uint8_t got) {
    const std::uint8_t expected = sequenceHeader(sequence++);
    if (got != expected && headersOk) {
      headersOk = false;
      violation("block " + std::to_string(index) + ": header " + detail::hexByte(got) +
                ", expected " + detail::hexByte(expected));
    }
  };
  if (uploadKind == wire::kCmdAnnounceLan) {
    checkHeader(block[0]);
    bytes.assign(block.begin() + 1, block.end());
  } else {
    for (std::size_t g = 0; g < wire::kSoftwareGroups; ++g) {
      const auto group = block.begin() + static_cast<long>(g * wire::kSoftwareGroupSize);
      checkHeader(*group);
      bytes.insert(bytes.end(), group + 1, group + static_cast<long>(wire::kSoftwareGroupSize));
    }
  }

  // For a file of 300 bytes, the second block finds 44 bytes left: 44 are kept and the other 212
  // must be padding.
  const std::size_t left = uploadSize - uploadFile.size();
  const std::size_t used = std::min(left, bytes.size());
  if (std::any_of(bytes.begin() + static_cast<long>(used), bytes.end(),
                  [](std::uint8_t b) { return b != wire::kUploadPadByte; })) {
    violation("block " + std::to_string(index) + ": bytes after the end of the file are not 0xFF");
  }
  uploadFile.insert(uploadFile.end(), bytes.begin(), bytes.begin() + static_cast<long>(used));
  ++dataBlocks;
}

}  // namespace sim
