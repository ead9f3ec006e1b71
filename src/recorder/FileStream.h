// The window's one memory stream: the output bytes of a recording copy, and the memory-slot table.
// The bytes live in fixed-size chunks, so growing never moves what is already stored and a large
// recording costs little more memory than its own size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace recorder {

class FileStream {
 public:
  static constexpr std::size_t kDefaultChunkBytes = std::size_t{1} << 20;

  // chunkBytes is rounded up to a power of two; small chunks let tests reach their boundaries.
  explicit FileStream(std::size_t chunkBytes = kDefaultChunkBytes);

  // Writes at the position, extending the stream (a gap left by a seek past the end reads as
  // zeros) and advancing the position. Writes nothing and returns false when the memory cannot be
  // had or the stream would hold more than limit() bytes.
  bool write(const std::uint8_t* data, std::size_t n);
  // Reads up to n bytes from the position and advances it; returns the bytes read.
  std::size_t read(std::uint8_t* out, std::size_t n);

  std::size_t size() const { return size_; }
  std::size_t position() const { return position_; }
  void seek(std::size_t position) { position_ = position; }
  // Empties the stream and gives its memory back; the limit stays.
  void clear();
  // Shortens the stream to n bytes (if longer) and keeps its memory for reuse.
  void truncate(std::size_t n);
  // Allocates the chunks for n bytes ahead of time. False if that memory cannot be had or n
  // exceeds the limit; the stream itself is unchanged either way.
  bool reserve(std::size_t n);
  // Bytes allocated, for checking that growth does not over-allocate.
  std::size_t capacity() const { return chunks_.size() * chunkBytes_; }
  std::size_t chunkBytes() const { return chunkBytes_; }

  // Overwrites four bytes, least significant first; only inside the stream.
  bool patchLe32(std::size_t offset, std::uint32_t v);

  // Hands the contents to f(const std::uint8_t* data, std::size_t n) piece by piece, in order,
  // without copying them. f returns false to stop early; the result says whether all were taken.
  template <class F>
  bool forEachChunk(F&& f) const {
    std::size_t left = size_;
    for (const auto& chunk : chunks_) {
      if (left == 0) break;
      const std::size_t n = std::min(left, chunkBytes_);
      if (!f(static_cast<const std::uint8_t*>(chunk.get()), n)) return false;
      left -= n;
    }
    return true;
  }
  std::vector<std::uint8_t> toVector() const;

  // The most bytes the stream may hold; a write beyond it fails.
  void setLimit(std::size_t maxBytes) { limit_ = maxBytes; }
  std::size_t limit() const { return limit_; }

  // Fast append for producers that write many small items: appendSpace(n) returns n writable
  // contiguous bytes standing behind the end of the stream (nullptr when memory cannot be had),
  // and commit(k), k <= n, appends the first k of them and moves the position to the new end.
  // Both append at the end whatever the position. Usually the space lies in the chunk memory
  // itself; where it would cross a chunk boundary it is a spare buffer that commit copies in.
  // commit fails, appending nothing, where write would.
  std::uint8_t* appendSpace(std::size_t n);
  bool commit(std::size_t n);

 private:
  bool ensureCapacity(std::size_t bytes);
  void copyIn(std::size_t offset, const std::uint8_t* data, std::size_t n);
  void zeroFill(std::size_t offset, std::size_t n);
  bool fits(std::size_t offset, std::size_t n) const {
    return offset <= limit_ && n <= limit_ - offset;
  }

  std::size_t chunkBytes_;
  unsigned chunkShift_;
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
  std::vector<std::uint8_t> spare_;
  bool spareHandedOut_ = false;
};

}  // namespace recorder
