// Decoding of compressed two-channel audio records. Each value is a code of a sign bit, a 5-bit
// width field f and W = 31 - f value bits, read from 32-bit little-endian words from bit 31 down.
// Values alternate left/right and are added to 32-bit wrapping per-channel sums; each new sum is
// a sample: sum * 64 as 3 bytes at rate code 0, the sum as 4 bytes otherwise (little-endian).
// A record splits into independent blocks: 16 of 256 bytes (flag bit 2), 2 of 2048 (bit 0) or
// one of 4096. With both bits set the 16-block layout is used: bit 2 wins, and its blocks stay
// inside the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recorder/FileStream.h"

namespace recorder {

struct AudioBlockLayout {
  int blocks;
  std::size_t blockBytes;
};
AudioBlockLayout audioBlockLayout(std::uint8_t flags);

// The most sample bytes one record can produce with these flags.
std::size_t maxDecodedRecordBytes(std::uint8_t flags);

// Decodes the 4096 data bytes of one file-data record and appends the samples to out. Adds the
// bytes appended to decodedBytes. Returns false, at once, when the stream refuses the samples;
// this decoder appends a record's samples in one piece, so then nothing of the record is added.
bool DecodeAudioRecord(const std::uint8_t* data, std::uint8_t flags, FileStream& out,
                       std::uint32_t& decodedBytes);

// The same decoder read bit by bit and appending sample by sample: the plain reference the
// fast one is checked and measured against. On a refused write it stops behind the samples
// already appended.
bool DecodeAudioRecordBitwise(const std::uint8_t* data, std::uint8_t flags, FileStream& out,
                              std::uint32_t& decodedBytes);

}  // namespace recorder
