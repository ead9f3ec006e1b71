// The device simulator seen from a plain blocking loopback client: the bytes it answers with,
// what it reassembles from uploads, and that its fault switches keep the frames intact.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DeviceSimulator.h"
#include "SimClient.h"
#include "link/Wire.h"

namespace {

using simtest::Bytes;
using simtest::Client;
using simtest::record;

Bytes announcement(std::uint8_t kind, std::uint32_t size) {
  // The fill sets byte 0 to the kind; the size then replaces bytes 1 to 4, lowest byte first.
  Bytes bytes(wire::kAnnounceSize, kind);
  wire::writeLe32(&bytes[1], size);
  return bytes;
}

// Position and size follow the command byte as four 16-bit little-endian values, at offsets 1, 3,
// 5 and 7. The casts keep the low 16 bits only, so pass values from 0 to 65535.
Bytes scanRequest(int x, int y, int w, int h) {
  Bytes bytes(wire::kScanRequestSize, 0);
  bytes[0] = wire::kCmdScan;
  wire::writeLe16(&bytes[1], static_cast<std::uint16_t>(x));
  wire::writeLe16(&bytes[3], static_cast<std::uint16_t>(y));
  wire::writeLe16(&bytes[5], static_cast<std::uint16_t>(w));
  wire::writeLe16(&bytes[7], static_cast<std::uint16_t>(h));
  return bytes;
}

Bytes fileOf(std::size_t size) {
  Bytes bytes(size);
  // i * 7 repeats every 256 bytes, the size of a data block. Adding i / 256 makes neighbouring
  // blocks differ (block 0 starts with 0, block 1 with 1), so that swapped or repeated blocks show
  // in the reassembled file.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

// The top bit is set and the low seven bits count: 1 gives 0x81, 127 gives 0xFF and 128 wraps to
// 0x80.
std::uint8_t header(std::uint32_t q) { return static_cast<std::uint8_t>(0x80 | (q & 0x7F)); }

// Blocks are numbered from 0 but their headers from 1. For a file of 300 bytes block 1 has the
// header 0x82, then the last 44 file bytes, then 0xFF up to its end.
Bytes lanBlock(const Bytes& file, std::size_t block) {
  Bytes bytes(wire::kLanBlockSize, 0xFF);
  bytes[0] = header(static_cast<std::uint32_t>(block + 1));
  for (std::size_t i = 0; i < 256 && block * 256 + i < file.size(); ++i) {
    bytes[1 + i] = file[block * 256 + i];
  }
  return bytes;
}

// A block carries 256 file bytes in groups of five: a header and four data bytes. Bytes beyond the
// end of the file stay 0xFF.
Bytes softwareBlock(const Bytes& file, std::size_t block) {
  Bytes bytes(wire::kSoftwareBlockSize, 0xFF);
  for (std::size_t g = 0; g < wire::kSoftwareGroups; ++g) {
    // Numbers 1 to 3 belong to the name groups, so data starts at 4. Block 1 starts at 68, header
    // 0xC4, and its group 60 reaches 128, header 0x80.
    bytes[g * 5] = header(static_cast<std::uint32_t>(4 + block * 64 + g));
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t at = block * 256 + g * 4 + k;
      if (at < file.size()) bytes[g * 5 + 1 + k] = file[at];
    }
  }
  return bytes;
}

class SimulatorTest : public ::testing::Test {
 protected:
  // May be called again within a test: each call replaces simulator and client, so that every case
  // starts with an empty log and fresh counters.
  void start(sim::SimConfig config = {}) {
    sim_ = std::make_unique<sim::DeviceSimulator>(config);
    ASSERT_TRUE(sim_->start());
    client_ = std::make_unique<Client>(sim_->port());
    ASSERT_TRUE(client_->connected());
  }
  // Reads one frame for each payload and so checks the order too. It does not notice extra frames;
  // tests that must rule them out call quiet() afterwards.
  void expectFrames(const std::vector<Bytes>& payloads) {
    for (const Bytes& payload : payloads) EXPECT_EQ(client_->frame(), payload);
  }

  // Declared before the client, so it is destroyed after it: the connection goes away before the
  // simulator does.
  std::unique_ptr<sim::DeviceSimulator> sim_;
  std::unique_ptr<Client> client_;
};

TEST(SimulatorPicture, EveryPixelValueOccursOnTheScreen) {
  std::set<std::uint8_t> values;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 800; ++x) values.insert(sim::testPicturePixel(x, y));
  }
  EXPECT_EQ(values.size(), 256u);
  // Blue bands of 60 rows (bits 7-5), green bands of 100 columns (bits 4-2), red stripes of 16
  // along the diagonal (bits 1-0): the window tests compare whole images against this picture.
  struct Case {
    int x, y;
    std::uint8_t pixel;
  };
  // For 123,45: row band 0, column band 1 gives 0x04, and (123 + 45) / 16 = 10 leaves 2 modulo 4,
  // together 0x06. The points 99,59 and 100,60 lie on either side of both band edges.
  for (const Case& c : {Case{0, 0, 0x00}, Case{123, 45, 0x06}, Case{100, 60, 0x26},
                        Case{99, 59, 0x01}, Case{799, 479, 0xFF}}) {
    EXPECT_EQ(sim::testPicturePixel(c.x, c.y), c.pixel) << c.x << "," << c.y;
  }
}

TEST_F(SimulatorTest, ProbeAndIdentificationInOneReadAreAnsweredInOrder) {
  for (const int probeAnswer : {85, 90}) {
    SCOPED_TRACE(probeAnswer);
    sim::SimConfig config;
    config.probeAnswer = probeAnswer;
    config.lanVersion = 0x12;
    config.model = 0xBEEF;
    config.softwareVersion = -2;
    start(config);
    client_->send({85, 18});
    // The identification holds the LAN version in byte 1, then model and software version as
    // 16-bit little-endian values: 0xBEEF is sent as EF BE, and -2 as FE FF.
    expectFrames(
        {record(static_cast<std::uint8_t>(probeAnswer)), {18, 0x12, 0, 0, 0xEF, 0xBE, 0xFE, 0xFF}});
    EXPECT_EQ(sim_->commandLog(), (std::vector<Bytes>{{85}, {18}}));
    EXPECT_EQ(sim_->stats().keepAlives, 1u);

    // An unknown byte is logged and reported, but not answered.
    client_->send({0x42, 85});
    expectFrames({record(static_cast<std::uint8_t>(probeAnswer))});
    EXPECT_EQ(sim_->stats().violations.size(), 1u);
    EXPECT_TRUE(client_->quiet());
  }
}

struct LanCase {
  const char* name;
  // Changes the second and last block just before it is sent.
  std::function<void(Bytes&)> spoilLastBlock;
  bool violation;
};

TEST_F(SimulatorTest, LanUploadReassemblesAndChecksHeadersAndPadding) {
  // The last block should carry header 0x82, and its byte 256 is padding, as only 44 of its 256
  // data bytes belong to the file.
  const std::vector<LanCase> cases = {
      {"intact", [](Bytes&) {}, false},
      {"wrong header", [](Bytes& b) { b[0] = 0x83; }, true},
      {"padding not 0xFF", [](Bytes& b) { b[256] = 0; }, true},
  };
  for (const LanCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    const Bytes file = fileOf(300);
    client_->send(announcement(9, 300));
    // By default the announcement is answered with 90, two busy answers 85 while clearing, and 0
    // when blocks may come.
    expectFrames({record(90), record(85), record(85), record(0)});
    client_->send(lanBlock(file, 0));
    expectFrames({record(0)});
    Bytes last = lanBlock(file, 1);
    c.spoilLastBlock(last);
    // Split across writes: the simulator parses a byte stream.
    client_->send(Bytes(last.begin(), last.begin() + 100));
    client_->send(Bytes(last.begin() + 100, last.end()));
    expectFrames({record(0)});

    EXPECT_TRUE(client_->quiet());
    EXPECT_EQ(sim_->uploadKind(), 9);
    // Spoiled headers and padding are reported as violations, but the block is still acknowledged
    // and its file bytes are kept.
    EXPECT_EQ(sim_->uploadedFile(), file);
    EXPECT_TRUE(sim_->stats().uploadComplete);
    EXPECT_EQ(sim_->stats().violations.size(), c.violation ? 1u : 0u);
    // Back to idle: a probe is a probe again.
    client_->send({85});
    expectFrames({record(85)});
  }
}

TEST_F(SimulatorTest, SoftwareUploadTakesNameBlocksAndGroupsWithWrappingHeaders) {
  sim::SimConfig config;
  // One 85 now precedes the acknowledgement of each name group and data block, but not the answer
  // to the announcement. The other switch removes the 85s between 90 and 0.
  config.busyBeforeAck = 1;
  config.clearingBusyCount = 0;
  start(config);
  const Bytes name = {0, 0, 'F', 'I', 'R', 'M', 'W', 'A', 'R', 'E', '0', '1'};
  // 3 * 256 = 768 bytes fill three blocks, and the fourth holds the remaining 233 and padding.
  const Bytes file = fileOf(1001);  // four data blocks; headers pass 0xFF and wrap to 0x80

  client_->send(announcement(12, 1001));
  expectFrames({record(90), record(0)});
  // The twelve name bytes go in three groups of four, each sent and acknowledged by itself, with
  // headers 0x81 to 0x83.
  for (std::uint32_t q = 1; q <= 3; ++q) {
    client_->send({header(q), name[4 * (q - 1)], name[4 * (q - 1) + 1], name[4 * (q - 1) + 2],
                   name[4 * (q - 1) + 3]});
    expectFrames({record(85), record(0)});
  }
  for (std::size_t block = 0; block < 4; ++block) {
    client_->send(softwareBlock(file, block));
    expectFrames({record(85), record(0)});
  }
  EXPECT_TRUE(client_->quiet());
  EXPECT_EQ(sim_->uploadKind(), 12);
  EXPECT_EQ(sim_->uploadedName(), name);
  EXPECT_EQ(sim_->uploadedFile(), file);
  EXPECT_TRUE(sim_->stats().uploadComplete);
  EXPECT_TRUE(sim_->stats().violations.empty());
}

TEST_F(SimulatorTest, UploadFailsAtTheChosenBlockAndReturnsToIdle) {
  for (const int failCode : {3, -1}) {
    SCOPED_TRACE(failCode);
    sim::SimConfig config;
    config.clearingBusyCount = 0;
    // Counted from 0: the first block is accepted, the second fails.
    config.failAtBlock = 1;
    config.failCode = failCode;
    start(config);
    const Bytes file = fileOf(600);
    client_->send(announcement(9, 600));
    expectFrames({record(90), record(0)});
    client_->send(lanBlock(file, 0));
    expectFrames({record(0)});
    client_->send(lanBlock(file, 1));
    // A negative code means silence, so there is no frame to read.
    if (failCode >= 0) expectFrames({record(static_cast<std::uint8_t>(failCode))});
    EXPECT_TRUE(client_->quiet());
    EXPECT_FALSE(sim_->stats().uploadComplete);
    // The 600 bytes would need a third block. Were the simulator still waiting for it, this byte
    // would be taken as its header and not answered as a probe.
    client_->send({85});
    expectFrames({record(85)});
  }
}

TEST_F(SimulatorTest, EmptyUploadCompletesAfterClearing) {
  start();
  client_->send(announcement(12, 0));
  // The 0 that ends the clearing also completes an upload of no bytes.
  expectFrames({record(90), record(85), record(85), record(0)});
  EXPECT_TRUE(sim_->stats().uploadComplete);
  client_->send({85});  // no block expected: this is a probe
  expectFrames({record(85)});
}

TEST_F(SimulatorTest, ScanSendsColumnsAheadOfAcknowledgementsWithinTheWindow) {
  sim::SimConfig config;
  // At most two columns may be sent without having been acknowledged.
  config.scanWindow = 2;
  start(config);
  const Bytes request = scanRequest(100, 50, 3, 5);
  // The cut falls between the two bytes of y.
  client_->send(Bytes(request.begin(), request.begin() + 4));
  client_->send(Bytes(request.begin() + 4, request.end()));

  auto column = [](std::uint16_t i) {
    // A column starts with its index as 16 bits, low byte first; the high byte is 0 for the few
    // columns used here.
    Bytes c = {static_cast<std::uint8_t>(i), 0};
    for (int j = 0; j < 5; ++j) c.push_back(sim::testPicturePixel(100 + i, 50 + j));
    c.push_back(0);  // E = 5 + 2 rounded up to 8
    return c;
  };
  // The status and the two columns the window allows. Column 2 is held back until an
  // acknowledgement makes room.
  expectFrames({record(0), column(0), column(1)});
  EXPECT_TRUE(client_->quiet());
  client_->send({0});
  expectFrames({column(2)});
  // Acknowledges the last two columns, which ends the scan, so the 85 after it is a probe again.
  client_->send({0, 0});
  EXPECT_TRUE(client_->quiet());
  client_->send({85});
  expectFrames({record(85)});

  EXPECT_EQ(sim_->stats().scanAcks, 3u);
  // The request sent in two pieces is one entry, and so are the two acknowledgements sent
  // together.
  EXPECT_EQ(sim_->commandLog(), (std::vector<Bytes>{request, {0}, {0, 0}, {85}}));
  EXPECT_TRUE(sim_->stats().violations.empty());
}

TEST_F(SimulatorTest, ScanFaultsShapeTheColumns) {
  struct Case {
    const char* name;
    std::function<void(sim::SimConfig&)> set;
    std::vector<std::size_t> sizes;  // payload sizes after the status record
    std::vector<std::uint16_t> indices;
  };
  // A column of 10 rows takes 10 + 2 = 12 bytes, already a multiple of 4. The switches count
  // columns from 0: at 1 the second column is four bytes short, or carries index 2 too early, or
  // never comes, nor does anything after it.
  const std::vector<Case> cases = {
      {"wrong length", [](sim::SimConfig& c) { c.scanWrongLengthAt = 1; }, {12, 8, 12}, {0, 1, 2}},
      {"out of order", [](sim::SimConfig& c) { c.scanOutOfOrderAt = 1; }, {12, 12, 12}, {0, 2, 2}},
      {"silent", [](sim::SimConfig& c) { c.scanSilentAt = 1; }, {12}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    c.set(config);
    start(config);
    client_->send(scanRequest(0, 0, 3, 10));
    EXPECT_EQ(client_->frame(), record(0));
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      const Bytes payload = client_->frame();
      // Must stop the test on a mismatch, because the next line reads two bytes of the payload.
      ASSERT_EQ(payload.size(), c.sizes[k]);
      EXPECT_EQ(wire::readLe16(payload.data()), c.indices[k]);
    }
    EXPECT_TRUE(client_->quiet());
  }
}

TEST_F(SimulatorTest, RefusedScanCancelAndEmptyScanReturnToIdle) {
  sim::SimConfig config;
  config.scanStatus = 4;
  start(config);
  client_->send(scanRequest(0, 0, 10, 10));
  // A status other than 0 refuses the scan: no columns follow and the next byte is a command
  // again.
  expectFrames({record(4)});
  client_->send({85});
  expectFrames({record(85)});

  config.scanStatus = 0;
  // A window of one keeps the scan open after its first column, so that there is something left to
  // cancel.
  config.scanWindow = 1;
  // Takes effect on the open connection, without a restart.
  sim_->setConfig(config);
  client_->send(scanRequest(0, 0, 10, 10));
  EXPECT_EQ(client_->frame(), record(0));
  EXPECT_EQ(client_->frame().size(), 12u);
  // 10 cancels the scan and gets no answer of its own; only the probe behind it does.
  client_->send({10, 85});
  expectFrames({record(85)});
  EXPECT_EQ(sim_->stats().scanCancels, 1u);

  // With no columns to send, the scan is over right after its status 0.
  client_->send(scanRequest(0, 0, 0, 10));
  client_->send({85});
  expectFrames({record(0), record(85)});
  EXPECT_TRUE(sim_->stats().violations.empty());
}

TEST_F(SimulatorTest, SegmentedFramesAreByteIdentical) {
  auto exchange = [this](std::size_t maxSegment) {
    sim::SimConfig config;
    config.maxSegment = maxSegment;
    // Wide enough for all four columns to come without acknowledgements, which this client does
    // not send.
    config.scanWindow = 100;
    start(config);
    client_->send({85, 18});
    client_->send(scanRequest(7, 9, 4, 7));
    // Every frame has a length word of 4 bytes: probe answer 8, identification 12, scan status 8,
    // and four columns of 4 + 12, since 7 + 2 = 9 is rounded up to 12.
    return client_->read(8 + 12 + 8 + 4 * 16);
  };
  const Bytes whole = exchange(0);
  ASSERT_EQ(whole.size(), 92u);
  // Seven frames: probe answer, identification, status and four columns. This must be checked
  // before the second exchange, which replaces the simulator and its counters.
  EXPECT_EQ(sim_->stats().answerWrites, 7u);  // one write a frame
  const Bytes segmented = exchange(3);
  EXPECT_EQ(segmented, whole);
  // Pieces of at most 3 bytes, each its own write: the frames really were cut. Counted when
  // queued, so the figure is final once the last byte has arrived.
  EXPECT_GE(sim_->stats().answerWrites, 92u / 3);
}

TEST_F(SimulatorTest, PackedRecordsLeadEveryGeneralAnswer) {
  sim::SimConfig config;
  config.packRecords = true;
  start(config);
  client_->send({85, 18});
  const Bytes extra = {2, 0, 0, 0, 192, 0, 0, 0, 7, 0, 0, 0};
  // The length word counts itself: 4 + 12 extra bytes + 4 for the probe answer make 20, and 4 + 12
  // + 8 for the identification make 24. Reading raw bytes checks these words as well.
  Bytes expected = {20, 0, 0, 0};
  expected.insert(expected.end(), extra.begin(), extra.end());
  expected.insert(expected.end(), {85, 0, 0, 0, 24, 0, 0, 0});
  expected.insert(expected.end(), extra.begin(), extra.end());
  expected.insert(expected.end(), {18, 3, 0, 0, 0x10, 0, 0x09, 0x01});
  EXPECT_EQ(client_->read(expected.size()), expected);
}

TEST_F(SimulatorTest, BadLengthWordComesOnceBeforeTheRealFrame) {
  sim::SimConfig config;
  config.badLengthOnce = true;
  start(config);
  client_->send({85});
  // Read as raw bytes, since the length word 7 does not describe a proper frame.
  const Bytes bad = client_->read(8);
  ASSERT_EQ(bad.size(), 8u);
  EXPECT_EQ(wire::readLe32(bad.data()), 7u);
  expectFrames({record(85)});
  // The switch clears itself in the configuration once used, so the second probe gets its frame
  // alone.
  EXPECT_FALSE(sim_->config().badLengthOnce);
  client_->send({85});
  expectFrames({record(85)});
}

TEST_F(SimulatorTest, ConnectionsAreReplacedAndDropped) {
  sim::SimConfig config;
  // Waits for a command: the new connection below does not use it up.
  config.dropOnNextCommand = true;
  start(config);
  // The simulator serves one client at a time; a new connection closes the one before it.
  Client second(sim_->port());
  EXPECT_TRUE(client_->closedByPeer());

  second.send({85});
  EXPECT_TRUE(second.closedByPeer());
  EXPECT_FALSE(sim_->config().dropOnNextCommand);

  Client third(sim_->port());
  third.send({85});
  EXPECT_EQ(third.frame(), record(85));
  sim_->dropConnection();
  EXPECT_TRUE(third.closedByPeer());
  // Counts every connection accepted; replaced and dropped ones stay in the figure.
  EXPECT_EQ(sim_->stats().connections, 3u);
}

TEST_F(SimulatorTest, LatencyDelaysEveryAnswerAndKeepsTheirOrder) {
  using std::chrono::steady_clock;
  constexpr int kLatencyUs = 30000;
  sim::SimConfig config;
  config.latencyUs = kLatencyUs;
  config.maxSegment = 5;  // the gaps between pieces come on top of the latency
  start(config);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Taken before sending, so that the measured span contains the whole delay. Only a lower bound
    // is checked, because a busy machine can make it longer but not shorter.
    const auto sent = steady_clock::now();
    client_->send({85, 18, 85});
    const Bytes first = client_->frame();
    const auto arrived = steady_clock::now();
    EXPECT_EQ(first, record(85));
    EXPECT_GE(arrived - sent, std::chrono::microseconds(kLatencyUs));
    EXPECT_EQ(client_->frame().size(), wire::kIdentificationSize);
    EXPECT_EQ(client_->frame(), record(85));
  }
  // Three commands in each of two rounds.
  EXPECT_EQ(sim_->commandCount(), 6u);
}

TEST_F(SimulatorTest, CommandLogKeepsTheMostRecentEntriesAndCountsAll) {
  sim::SimConfig config;
  config.commandLogLimit = 3;
  start(config);
  // Five commands but four answers: 10 with no scan running gets none, yet it is logged and
  // counted.
  client_->send({85, 18, 10, 85, 18});
  // The answer to the last command comes after every command has been logged.
  expectFrames({record(85), {18, 3, 0, 0, 0x10, 0, 0x09, 0x01}, record(85)});
  EXPECT_EQ(client_->frame().size(), wire::kIdentificationSize);
  // The limit drops the oldest entries first, here 85 and 18, while the count goes on to 5.
  EXPECT_EQ(sim_->commandLog(), (std::vector<Bytes>{{10}, {85}, {18}}));
  EXPECT_EQ(sim_->commandCount(), 5u);

  // Clears entries and count together; logging goes on from there on the same connection.
  sim_->clearLog();
  EXPECT_TRUE(sim_->commandLog().empty());
  EXPECT_EQ(sim_->commandCount(), 0u);
  client_->send({85});
  expectFrames({record(85)});
  EXPECT_EQ(sim_->commandLog(), (std::vector<Bytes>{{85}}));
  EXPECT_EQ(sim_->commandCount(), 1u);
}

}  // namespace
