// The simulator's shared state, seen by the file of each device side. Not for users of the
// library: they see DeviceSimulator.h only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceSimulator.h"
#include "SimSocket.h"

namespace sim {
namespace detail {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

std::string hexByte(std::uint8_t b);

}  // namespace detail

struct DeviceSimulator::Impl {
  using Bytes = detail::Bytes;
  using Clock = detail::Clock;
  using Micros = detail::Micros;

  enum class Mode { kIdle, kUpload, kScan };
  // The recorder session outlives other commands (a keep-alive may come between two requests);
  // only a new recorder start, an upload, a scan or a new connection replace it.
  enum class Recorder { kNone, kList, kCopy };

  // One answer frame as produced; `separate` keeps it out of packRecords' merging.
  struct Frame {
    Bytes bytes;
    Micros gap{0};
    bool separate = false;
    bool closeAfter = false;  // the connection closes once this frame has gone out
  };
  // One write to the socket, sent `gap` after the previous one has gone out, and not before
  // `notBefore` (the latency switch).
  struct Chunk {
    Bytes bytes;
    std::size_t offset = 0;
    Micros gap{0};
    Clock::time_point notBefore{};
    bool closeAfter = false;
  };

  explicit Impl(SimConfig c) : config(std::move(c)) {}

  // ---- Shared with the callers, under `mutex` ---------------------------------------------------
  mutable std::mutex mutex;
  SimConfig config;
  SimStats stats;
  std::deque<Bytes> log;     // the most recent config.commandLogLimit commands
  std::size_t logTotal = 0;  // all commands since the start or the last clearLog()
  Bytes uploadFile;
  Bytes uploadName;
  int uploadKind = 0;
  CommandListener listener;
  net::Socket client;  // replaced only by the thread, and only under the mutex

  // ---- Lifecycle --------------------------------------------------------------------------------
  net::Socket listening;
  net::Waker waker;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::uint16_t port = 0;

  // ---- The thread's own state (commands are parsed under the mutex) ----------------------------
  Mode mode = Mode::kIdle;
  Bytes current;                 // bytes of the command being received
  std::size_t need = 0;          // its full length
  Clock::time_point readTime{};  // when the bytes being parsed were read

  // Firmware upload
  std::uint32_t uploadSize = 0;
  std::uint32_t sequence = 1;
  int namesReceived = 0;
  int blockIndex = 0;
  std::uint32_t dataBlocks = 0;
  std::uint32_t expectedBlocks = 0;

  // Display scan
  int scanX = 0, scanY = 0, scanW = 0, scanH = 0;
  long columnsSent = 0;
  long columnsAcked = 0;

  // Recorder
  Recorder recorder = Recorder::kNone;
  std::size_t listNext = 0;   // index of the next list entry to send
  std::uint8_t copyRow = 0;   // the row of the copy under way
  bool copyFound = false;     // the copy's header was sent
  std::size_t copyNext = 0;   // index of the next data record
  std::size_t followUps = 0;  // follow-up requests of the list or copy under way

  // Memory slots, counted per connection
  std::uint32_t slotNext = 0;  // the slot the next read request gets; 0 = none asked yet
  long long slotReads = 0;     // read requests so far
  long long slotWrites = 0;    // write and clear commands so far

  // Output
  std::vector<Frame> round;  // answers to the bytes of the current read
  std::deque<Chunk> out;
  Clock::time_point due{};  // when the front of `out` may go
  std::mt19937 segmentRandom{0x5A51u};
  std::vector<Bytes> toNotify;

  // Link faults (SimOutput.cpp)
  bool flooding = false;  // a command has arrived since the flood was switched on (set under
                          // `mutex` by the thread)
  void topUpFlood();

  // Server and connection (DeviceSimulator.cpp)
  void run();
  void acceptClient();
  void readClient(Bytes& buffer);
  void closeClient();
  void resetSession();
  void flush();
  void scheduleFront();

  // Command stream and framing (DeviceSimulator.cpp), all under the mutex
  void consume(const std::uint8_t* data, std::size_t size);
  void startCommand(std::uint8_t first);
  void complete(const Bytes& command);
  void logCommand(Bytes command);
  void violation(std::string text) { stats.violations.push_back(std::move(text)); }
  void emit(Bytes payload, Micros gap, bool general);
  void answer(int code, Micros gap = Micros{0});
  void commit();

  // Probe, identification, keep-alive (SimLink.cpp)
  void handleProbe();
  void handleIdentify();

  // Firmware upload (SimUpload.cpp)
  void startUpload(std::uint8_t kind, std::uint32_t size);
  std::size_t blockSize() const;
  void handleBlock(const Bytes& block);
  void handleName(const Bytes& block, int index);
  void handleData(const Bytes& block, int index);
  void endUpload() { mode = Mode::kIdle; }

  // Display scan (SimScan.cpp)
  void startScan(const Bytes& request);
  void acknowledge(std::size_t count);
  void pumpColumns();
  Bytes column(long index) const;

  // Recorder (SimRecorder.cpp)
  void handleRecorder(const Bytes& command);
  void sendListEntry();
  void startCopy(std::uint8_t row);
  void sendDataRecord(std::uint8_t row);
  void emitRecorder(Bytes payload, Micros gap = Micros{0});
  void recorderAnswer(std::uint16_t code);
  const SimRecording* recording(std::uint8_t row) const;

  // Memory slots (SimSlots.cpp)
  void resetSlots();
  Bytes& slotMemory();  // config.slotRecords, brought to the table's size
  void handleSlotRead();
  void handleSlotWrite(const Bytes& command);
};

}  // namespace sim
