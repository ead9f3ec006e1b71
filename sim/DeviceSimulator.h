// A simulated device of the ZAQ family for tests, benchmarks and the demo. It serves one TCP
// client at a time on 127.0.0.1 only, answers with framed records and parses the program's
// unframed commands with a state machine. Runs on its own thread; every public method is
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// Deterministic test picture of the device screen (800 x 480 device pixel bytes).
std::uint8_t testPicturePixel(int x, int y);

// The slot table a device holds when SimConfig::slots is empty: 63 distinct records of 256
// bytes (16128 bytes), slot n at byte (n - 1) * 256. Record n holds: byte 1 = 0xC0 | (n % 16);
// name "Slot NN" padded with blanks at bytes 18..34; choice codes n % 8 at 45 and (n + 3) % 8
// at 46; switches n & 1, n & 2, n & 4 at 47, 48, 49; mode n % 6 at 51; frequency
// n * 1000000 + n * 50 (s32) at 156; signed value (n - 32) * 100 (s16) at 202; unsigned value
// n * 1000 (u16) at 204. Every other byte is filler that differs from slot to slot.
std::vector<std::uint8_t> defaultSlotTable();

// One recording stored on the simulated device (see Recordings.h for ready-made ones).
struct SimRecording {
  std::vector<std::uint8_t> name;  // raw bytes (Windows-1252), at most 27; longer names are cut
  std::uint8_t flags = 0;          // the file header's flags byte
  std::vector<std::uint8_t> data;  // the data bytes, a multiple of 4096 (a short tail is sent
                                   // zero-padded)
  std::uint32_t units = 0;         // the header's length in 256-byte units; 0 = data.size() / 256
};

struct SimConfig {
  // Identification and probe
  int probeAnswer = 85;  // 85 (device software) or 90 (factory image) or any other code
  std::uint8_t lanVersion = 3;
  std::uint16_t model = 0x0010;
  std::int16_t softwareVersion = 0x0109;
  bool identifySilent = false;  // the identification request (18) is logged, never answered

  // Fault switches for framing
  std::size_t maxSegment = 0;      // >0: every frame is written in segments of 1..maxSegment bytes
  bool packRecords = false;        // answers carry extra no-op records (2, 192) in the same frame,
                                   // and two consecutive frames go out in one write; recorder
                                   // answers carry 85 and 0x12340000 (no-ops on that tab) instead
  bool badLengthOnce = false;      // the next answer frame gets a length word of 7 (then normal)
  bool silent = false;             // commands are logged but never answered
  bool dropOnNextCommand = false;  // the connection is closed when the next command arrives
  int dropNextCommands = 0;        // so are the next N commands after it, each on its connection
  std::vector<std::uint8_t> garbageOnce;  // written once, unframed, before the next answer frame
  int cutNextAnswerAt = -1;  // >=0: the next answer frame ends after this many bytes and the
                             // connection closes

  // Link faults: late answers and unasked traffic.
  int delayNextAnswerMs = 0;  // >0: the next answer frame leaves this much later (then normal),
                              // as after a Wi-Fi drop-out; a lost connection discards it
  bool flood = false;         // from the next command on, unasked frames of no-op records go out
                              // without end, as fast as the program takes them
  std::uint16_t floodParameter = 0;      // the parameter the flood's records carry: on the Recorder
                                         // page each is a grip move by this much
  std::size_t floodPayloadBytes = 8192;  // each flood frame's payload (a multiple of 4)

  // Every answer leaves this many microseconds after the read that brought its command (commands
  // are still read at once; answers keep their order). Gaps of the other switches come on top.
  int latencyUs = 0;
  // commandLog() keeps the most recent entries up to this number (0: none); commandCount()
  // counts them all, so a long run does not grow the log without limit.
  std::size_t commandLogLimit = 100000;

  // Firmware upload
  int announceAnswer = 90;    // answer to the announcement (12 / 9)
  int clearingBusyCount = 2;  // number of 85 sent during memory clearing before the 0
  int clearingDelayMs = 0;    // pause between the clearing answers
  int busyBeforeAck = 0;      // number of 85 sent before each block's 0
  int failAtBlock = -1;       // >=0: block index (name blocks count, from 0) that is answered
  int failCode = -1;          //   with failCode; -1 = stay silent from then on

  // Display scan
  int scanStatus = 0;          // status byte of the first answer to a scan request
  int scanWindow = 8;          // columns sent ahead of the acknowledgements
  int scanWrongLengthAt = -1;  // column index sent with E-4 bytes
  int scanOutOfOrderAt = -1;   // column index sent with index+1 instead
  int scanSilentAt = -1;       // stop sending columns from this index on

  // Recorder: the list answers one entry per request in this order (the row number of a copy is
  // the index here), then code 6. A copy answers the header, then one data record per request,
  // then code 6. config() and setConfig() copy the recordings' data.
  std::vector<SimRecording> recordings;
  bool recorderNoFile = false;       // every copy request is answered with code 6
  int recorderWrongSequenceAt = -1;  // data record k carries its sequence value + 16
  int recorderSilentAt = -1;         // data records from k on are not sent (no answer at all)
  int recorderUnlistedAt = -1;       // data record k goes out with the unlisted code 0x040D
  int recorderCutShortAt = -1;       // data record k is cut to its first 100 bytes (frame ends
                                     // inside the record)
  int recorderDelayAt = -1;          // the answer to data request k (from 0) leaves
  int recorderDelayMs = 0;           //   this much later, and the answers behind it with it
  int recorderDropAt = -1;           // the connection closes when follow-up request k (from 0)
                                     // of a list or copy arrives, unanswered
  bool recorderEndless = false;      // a copy's data never runs out (the data repeats), and the
                                     // header announces the recording's units as they are, 0 too

  // Memory slots: the device's 63 records of 256 bytes, slot 1 first (16128 bytes). Empty: the
  // defaultSlotTable(); another size is cut or zero-filled to 16128 bytes. Writes change it in
  // place, so config() carries the device's memory along and setConfig() replaces it.
  std::vector<std::uint8_t> slotRecords;
  // Each read request (the byte 16) is answered with the next slot in turn: slot 1 after a
  // connection, after 63 slot 1 again. Write and read counts below start at 0 per connection.
  int slotFirstAnswer = 0;            // 1..63: the first read request is answered with this slot
  int slotSilentAt = -1;              // read requests from the k-th on get no answer
  int slotWriteFailAt = -1;           // the k-th write or clear is not stored but answered with
  int slotWriteFailCode = 3;          //   this status code (-1: no answer)
  std::size_t slotBlockPayload = 0;   // >0: block payloads cut or zero-padded to this size (264)
  long long slotNumberOverride = -1;  // >=0: every block carries this u32 slot number (0, 64 …)
};

struct SimStats {
  std::size_t connections = 0;  // accepted connections so far
  std::size_t keepAlives = 0;   // probes (85) received outside any operation
  std::size_t scanAcks = 0;     // zero bytes acknowledged during the last scan
  std::size_t scanCancels = 0;
  std::size_t recorderDataRecords = 0;  // file-data records sent (faulty ones included)
  std::size_t slotBlocks = 0;           // slot blocks sent (faulty ones included)
  std::size_t floodRecords = 0;         // records the flood has queued (each goes out whole unless
                                        // the connection goes)
  std::size_t answerWrites = 0;  // socket writes queued for answers (a split frame counts each
                                 // piece; frames merged by packRecords count once)
  bool uploadComplete = false;   // the last upload delivered all announced bytes
  std::vector<std::string> violations;  // protocol errors the device saw (bad header, layout …)
};

class DeviceSimulator {
 public:
  explicit DeviceSimulator(SimConfig config = {});
  ~DeviceSimulator();
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  // Listens on 127.0.0.1:port (0 = a free port) and starts the thread; false if it cannot bind.
  bool start(std::uint16_t port = 0);
  void stop();
  std::uint16_t port() const;

  SimConfig config() const;
  void setConfig(const SimConfig& config);  // takes effect for the next command

  // Closes the current client connection now (the program must reconnect by itself).
  void dropConnection();
  // Resets it now, as a device that restarts: the reset has reached the program's end of the
  // connection when this returns, so the program's next write there fails.
  void resetConnection();

  // The complete commands received, in order, each as the bytes that formed it: the most recent
  // SimConfig::commandLogLimit of them (100 000 by default). A scan acknowledgement of n zero
  // bytes that arrived in one read is one entry of n bytes.
  std::vector<std::vector<std::uint8_t>> commandLog() const;
  // Every command received since the start or clearLog(), including those the log dropped.
  std::size_t commandCount() const;
  void clearLog();
  SimStats stats() const;

  // The bytes of the last upload, reassembled from the data blocks and cut to the announced size.
  std::vector<std::uint8_t> uploadedFile() const;
  int uploadKind() const;                          // 12, 9 or 0 when none yet
  std::vector<std::uint8_t> uploadedName() const;  // the 12-byte name field of a software upload

  // The 16128 bytes of the device's slot table as they stand (SimConfig::slots).
  std::vector<std::uint8_t> slotTable() const;

  // Called on the simulator's thread with every complete command once it is logged (zaqsim prints
  // them). It may call any method except stop(), which would join the calling thread.
  using CommandListener = std::function<void(const std::vector<std::uint8_t>&)>;
  void setCommandListener(CommandListener listener);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
