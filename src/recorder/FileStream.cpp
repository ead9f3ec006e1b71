/*
 * Keeps a byte stream in equal chunks whose size is a power of two, so a shift turns an offset
 * into a chunk index and a mask gives the place inside that chunk. Memory is obtained through
 * ensureCapacity before bytes are stored; copyIn and zeroFill rely on the chunks being there.
 * position_ may lie beyond size_, the end of the contents. appendSpace and commit work as a pair,
 * linked by spareHandedOut_, which tells commit whether the new bytes already lie in a chunk or
 * still in the spare buffer.
 */
#include "recorder/FileStream.h"

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "link/Wire.h"

namespace recorder {

FileStream::FileStream(std::size_t chunkBytes)
    : chunkBytes_(std::bit_ceil(std::max<std::size_t>(chunkBytes, 1))),
      chunkShift_(static_cast<unsigned>(std::countr_zero(chunkBytes_))) {}

bool FileStream::ensureCapacity(std::size_t bytes) {
  // Rounds up without adding to bytes first, so a huge count cannot wrap: with 16-byte chunks, 33
  // bytes need 2 + 1 = 3.
  const std::size_t needed = (bytes >> chunkShift_) + ((bytes & (chunkBytes_ - 1)) != 0 ? 1 : 0);
  const std::size_t before = chunks_.size();
  if (needed <= before) return true;
  try {
    chunks_.reserve(needed);
    while (chunks_.size() < needed)
      chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(chunkBytes_));
  } catch (const std::bad_alloc&) {
    // Releases the chunks gained before the failure, so the count is what it was on entry.
    chunks_.resize(before);
    return false;
  } catch (const std::length_error&) {
    chunks_.resize(before);
    return false;
  }
  return true;
}

void FileStream::copyIn(std::size_t offset, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const std::size_t inChunk = offset & (chunkBytes_ - 1);
    // A piece ends at the chunk boundary: with 16-byte chunks, 5 bytes at offset 14 go in as 2 and
    // 3.
    const std::size_t piece = std::min(n, chunkBytes_ - inChunk);
    std::memcpy(chunks_[offset >> chunkShift_].get() + inChunk, data, piece);
    offset += piece;
    data += piece;
    n -= piece;
  }
}

void FileStream::zeroFill(std::size_t offset, std::size_t n) {
  while (n > 0) {
    const std::size_t inChunk = offset & (chunkBytes_ - 1);
    const std::size_t piece = std::min(n, chunkBytes_ - inChunk);
    std::memset(chunks_[offset >> chunkShift_].get() + inChunk, 0, piece);
    offset += piece;
    n -= piece;
  }
}

bool FileStream::write(const std::uint8_t* data, std::size_t n) {
  if (n == 0) return true;
  // Passing this test also proves that position_ + n cannot wrap.
  if (!fits(position_, n)) return false;
  const std::size_t end = position_ + n;
  if (!ensureCapacity(end)) return false;
  // New chunks are uninitialised and truncate leaves old bytes in place, so the gap must be
  // cleared before size_ grows over it.
  if (position_ > size_) zeroFill(size_, position_ - size_);
  copyIn(position_, data, n);
  position_ = end;
  size_ = std::max(size_, end);
  return true;
}

std::size_t FileStream::read(std::uint8_t* out, std::size_t n) {
  if (position_ >= size_) return 0;
  n = std::min(n, size_ - position_);
  std::size_t offset = position_;
  for (std::size_t left = n; left > 0;) {
    const std::size_t inChunk = offset & (chunkBytes_ - 1);
    const std::size_t piece = std::min(left, chunkBytes_ - inChunk);
    std::memcpy(out, chunks_[offset >> chunkShift_].get() + inChunk, piece);
    offset += piece;
    out += piece;
    left -= piece;
  }
  position_ = offset;
  return n;
}

void FileStream::clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  spare_.clear();
  spare_.shrink_to_fit();
  spareHandedOut_ = false;
  size_ = 0;
  position_ = 0;
}

void FileStream::truncate(std::size_t n) {
  size_ = std::min(size_, n);
  position_ = std::min(position_, size_);
}

bool FileStream::reserve(std::size_t n) { return n <= limit_ && ensureCapacity(n); }

bool FileStream::patchLe32(std::size_t offset, std::uint32_t v) {
  // The first comparison keeps size_ - offset from wrapping below zero.
  if (offset > size_ || size_ - offset < 4) return false;
  std::uint8_t bytes[4];
  wire::writeLe32(bytes, v);
  copyIn(offset, bytes, 4);
  return true;
}

std::vector<std::uint8_t> FileStream::toVector() const {
  std::vector<std::uint8_t> out;
  out.reserve(size_);
  forEachChunk([&out](const std::uint8_t* data, std::size_t n) {
    out.insert(out.end(), data, data + n);
    return true;
  });
  return out;
}

std::uint8_t* FileStream::appendSpace(std::size_t n) {
  spareHandedOut_ = false;
  // Even a request for 0 bytes needs the chunk behind size_ to exist, as size_ may stand exactly
  // at the end of the last one.
  n = std::max<std::size_t>(n, 1);
  const std::size_t inChunk = size_ & (chunkBytes_ - 1);
  if (n <= chunkBytes_ - inChunk) {
    if (size_ > std::numeric_limits<std::size_t>::max() - n || !ensureCapacity(size_ + n))
      return nullptr;
    return chunks_[size_ >> chunkShift_].get() + inChunk;
  }
  try {
    if (spare_.size() < n) spare_.resize(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  spareHandedOut_ = true;
  return spare_.data();
}

bool FileStream::commit(std::size_t n) {
  const bool fromSpare = spareHandedOut_;
  spareHandedOut_ = false;
  if (fromSpare) {
    const std::size_t before = position_;
    // write works at position_, so that moves to the end for the call and returns if it fails.
    position_ = size_;
    if (write(spare_.data(), n)) return true;
    position_ = before;
    return false;
  }
  // appendSpace does not look at the limit, so it is enforced here, before the bytes count as
  // contents.
  if (!fits(size_, n)) return false;
  size_ += n;
  position_ = size_;
  return true;
}

}  // namespace recorder
