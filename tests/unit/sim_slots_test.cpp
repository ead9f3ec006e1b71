// The simulator's memory-slot side over loopback: blocks in turn for the one-byte read request,
// writes and clears stored and answered, and the fault switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceSimulator.h"
#include "SimClient.h"
#include "link/Wire.h"

namespace {

using simtest::Bytes;
using simtest::Client;
using simtest::record;

constexpr std::size_t kRecord = 256;
// 63 slots of 256 bytes make 16128 bytes.
constexpr std::size_t kTable = 63 * kRecord;
const Bytes kRead = {16};

Bytes recordOf(const Bytes& table, std::uint32_t slot) {
  // Slots count from 1, so slot 63 is the bytes 15872 to 16127. The caller must pass a whole table
  // and a slot from 1 to 63; nothing is checked here.
  const auto from = table.begin() + static_cast<long>((slot - 1) * kRecord);
  return {from, from + static_cast<long>(kRecord)};
}

// The block as the program expects it, written out here apart from the simulator's own code.
Bytes block(std::uint32_t carried, const Bytes& record) {
  Bytes bytes = {0x10, 0, 0, 0};
  // The slot number goes out as four bytes, lowest first, after the word 16. With the record the
  // block is 8 + 256 = 264 bytes long.
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(carried >> shift));
  }
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

Bytes writeCommand(std::uint8_t slot, const Bytes& record) {
  // Four header bytes and a 256-byte record give a command of 260 bytes.
  Bytes bytes = {17, slot, 0, 0};
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// A table whose records tell slot and position apart, unlike the default one.
Bytes patternTable() {
  Bytes table(kTable);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // i * 7 alone repeats every 256 bytes, which would make all records equal. The second term
    // shifts each record by 3 more: slot 1 starts with 1, slot 2 with 4.
    table[i] = static_cast<std::uint8_t>(i * 7 + i / kRecord * 3 + 1);
  }
  return table;
}

class SlotSimTest : public simtest::SimFixture {};

TEST(SlotSim, DefaultTableHasDistinctReadableRecords) {
  const Bytes table = sim::defaultSlotTable();
  ASSERT_EQ(table.size(), kTable);
  std::vector<Bytes> records;
  for (std::uint32_t n = 1; n <= 63; ++n) {
    SCOPED_TRACE(n);
    const Bytes r = recordOf(table, n);
    // Seventeen characters and the terminating zero, matching bytes 18 to 34 of the record.
    char name[18];
    std::snprintf(name, sizeof name, "Slot %02u          ", n);
    EXPECT_EQ(std::string(r.begin() + 18, r.begin() + 35), name);
    // Only the low four bits follow the slot, so slot 17 has 0xC1 again, as slot 1 does. This byte
    // alone doesn't tell the records apart.
    EXPECT_EQ(r[1], 0xC0 | (n % 16));
    EXPECT_LE(r[51], 5);
    EXPECT_LE(r[45], 7);
    EXPECT_LE(r[46], 7);
    EXPECT_EQ(wire::readLe32(&r[156]), n * 1000000 + n * 50);
    // Comparing with all earlier records covers every pair. The tests that use this table rely on
    // it: a block with the wrong slot's record could otherwise pass.
    for (const Bytes& other : records) EXPECT_NE(r, other);
    records.push_back(r);
  }
}

TEST_F(SlotSimTest, ReadRequestsGetTheSlotsInTurnAndWrapAfterTheLast) {
  start();
  const Bytes table = sim::defaultSlotTable();
  EXPECT_EQ(sim_->slotTable(), table);
  for (std::uint32_t n = 1; n <= 63; ++n) {
    // Stop at the first mismatch, since a turn that slips once would make the following blocks
    // differ too.
    ASSERT_EQ(ask(kRead), block(n, recordOf(table, n))) << n;
  }
  EXPECT_EQ(ask(kRead), block(1, recordOf(table, 1)));
  EXPECT_EQ(ask(kRead), block(2, recordOf(table, 2)));
  // 63 requests for the full turn and two after the wrap.
  EXPECT_EQ(sim_->commandLog(), std::vector<Bytes>(65, kRead));
  EXPECT_EQ(sim_->stats().slotBlocks, 65u);

  // Requests in one read get one frame each; a new connection starts at slot 1 again.
  client_->send(Bytes(3, 16));
  EXPECT_EQ(client_->frame(), block(3, recordOf(table, 3)));
  EXPECT_EQ(client_->frame(), block(4, recordOf(table, 4)));
  EXPECT_EQ(client_->frame(), block(5, recordOf(table, 5)));
  reconnect();
  EXPECT_EQ(ask(kRead), block(1, recordOf(table, 1)));
  EXPECT_TRUE(nothingMoreAnswered());
  EXPECT_TRUE(sim_->stats().violations.empty());
}

TEST_F(SlotSimTest, WriteAndClearAreStoredAndAnsweredZero) {
  sim::SimConfig config;
  config.slotRecords = patternTable();
  start(config);
  Bytes expected = config.slotRecords;

  Bytes written(kRecord);
  for (std::size_t i = 0; i < kRecord; ++i) written[i] = static_cast<std::uint8_t>(255 - i);
  const Bytes write = writeCommand(2, written);
  // The command may arrive in pieces; a read request right behind it is a command of its own.
  client_->send(Bytes(write.begin(), write.begin() + 3));
  client_->send(Bytes(write.begin() + 3, write.begin() + 200));
  Bytes rest(write.begin() + 200, write.end());
  rest.push_back(16);
  client_->send(rest);
  EXPECT_EQ(client_->frame(), record(0));
  // The write to slot 2 does not move the read turn, which still begins at slot 1.
  EXPECT_EQ(client_->frame(), block(1, recordOf(expected, 1)));
  std::copy(written.begin(), written.end(), expected.begin() + kRecord);
  EXPECT_EQ(sim_->slotTable(), expected);
  EXPECT_EQ(ask(kRead), block(2, written));

  // A clear: 17, 63 and 258 zero bytes.
  EXPECT_EQ(ask(writeCommand(63, Bytes(kRecord, 0))), record(0));
  // Slot 63 is the last 256 bytes of the table.
  std::fill(expected.end() - static_cast<long>(kRecord), expected.end(), 0);
  EXPECT_EQ(sim_->slotTable(), expected);
  EXPECT_EQ(sim_->config().slotRecords, expected);  // the device's memory travels with its config

  // Copied before nothingMoreAnswered() runs, because that check sends a command which would be
  // logged as well. The four entries are write, read, read and clear; the write sent in three
  // pieces is one entry.
  const std::vector<Bytes> log = sim_->commandLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], write);
  EXPECT_EQ(log[3].size(), 260u);
  EXPECT_TRUE(nothingMoreAnswered());
  EXPECT_TRUE(sim_->stats().violations.empty());
}

TEST_F(SlotSimTest, WriteToASlotOutsideTheTableIsRefusedWithSix) {
  start();
  // 0 and 64 lie just outside the valid 1 to 63, and 255 is the largest value the slot byte can
  // hold.
  for (const std::uint8_t slot : {0, 64, 255}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(ask(writeCommand(slot, Bytes(kRecord, 0xAB))), record(6));
  }
  EXPECT_EQ(sim_->slotTable(), sim::defaultSlotTable());
  // A refused write counts both as a violation and as a command.
  EXPECT_EQ(sim_->stats().violations.size(), 3u);
  EXPECT_EQ(sim_->commandCount(), 3u);
  // The stream stays in step: a probe behind them is a probe.
  EXPECT_EQ(ask({85}), record(85));
}

TEST_F(SlotSimTest, ReadFaultSwitchesShapeTheBlocks) {
  const Bytes table = sim::defaultSlotTable();
  auto full = [&](std::uint32_t n) { return block(n, recordOf(table, n)); };
  // Cuts or pads the payload of 264 bytes: at 256 the last eight record bytes are gone, at 300
  // there are 36 zeros behind the record.
  auto cut = [](Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
  };
  struct Case {
    const char* name;
    std::function<void(sim::SimConfig&)> set;
    std::vector<Bytes> answers;  // to four read requests; empty: no answer
  };
  // slotSilentAt counts from 0, so 2 lets two blocks through. slotNumberOverride changes the
  // number alone, while the records still go in turn. slotFirstAnswer moves the start of the turn,
  // 62 giving 62, 63, 1, 2; a value outside the table, such as 64, leaves the start at slot 1.
  const std::vector<Case> cases = {
      {"silent from the third",
       [](sim::SimConfig& c) { c.slotSilentAt = 2; },
       {full(1), full(2), {}, {}}},
      {"short block",
       [](sim::SimConfig& c) { c.slotBlockPayload = 256; },
       {cut(full(1), 256), cut(full(2), 256), cut(full(3), 256), cut(full(4), 256)}},
      {"long block",
       [](sim::SimConfig& c) { c.slotBlockPayload = 300; },
       {cut(full(1), 300), cut(full(2), 300), cut(full(3), 300), cut(full(4), 300)}},
      {"slot number 64",
       [](sim::SimConfig& c) { c.slotNumberOverride = 64; },
       {block(64, recordOf(table, 1)), block(64, recordOf(table, 2)), block(64, recordOf(table, 3)),
        block(64, recordOf(table, 4))}},
      {"slot number 0",
       [](sim::SimConfig& c) { c.slotNumberOverride = 0; },
       {block(0, recordOf(table, 1)), block(0, recordOf(table, 2)), block(0, recordOf(table, 3)),
        block(0, recordOf(table, 4))}},
      {"first answer 62",
       [](sim::SimConfig& c) { c.slotFirstAnswer = 62; },
       {full(62), full(63), full(1), full(2)}},
      {"first answer out of range",
       [](sim::SimConfig& c) { c.slotFirstAnswer = 64; },
       {full(1), full(2), full(3), full(4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    c.set(config);
    start(config);
    std::vector<Bytes> sent;
    for (const Bytes& expected : c.answers) {
      client_->send(kRead);
      sent.push_back(kRead);
      if (expected.empty()) {
        EXPECT_TRUE(nothingMoreAnswered());
        // The silence check sends an identify command of its own, so the log has one after each
        // unanswered request.
        sent.push_back({wire::kCmdIdentify});
      } else {
        EXPECT_EQ(client_->frame(), expected);
      }
    }
    EXPECT_EQ(sim_->commandLog(), sent);
    // The switches hold per connection: a new one starts over.
    reconnect();
    EXPECT_EQ(ask(kRead), c.answers.front());
  }
}

TEST_F(SlotSimTest, FailingWriteIsNotStored) {
  struct Case {
    int failCode;
    std::vector<Bytes> answers;  // to writes of slots 1, 2, 3; empty: no answer
  };
  // slotWriteFailAt counts from 0, so 1 hits the second write, the one to slot 2. The code is sent
  // as the answer, and -1 means that no answer comes. The third write succeeds in each case: the
  // fault strikes once.
  const std::vector<Case> cases = {
      {3, {record(0), record(3), record(0)}},
      {85, {record(0), record(85), record(0)}},
      {-1, {record(0), {}, record(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failCode);
    sim::SimConfig config;
    config.slotWriteFailAt = 1;
    config.slotWriteFailCode = c.failCode;
    start(config);
    Bytes expected = sim::defaultSlotTable();
    for (std::uint8_t slot = 1; slot <= 3; ++slot) {
      client_->send(writeCommand(slot, Bytes(kRecord, 0)));
      if (c.answers[slot - 1].empty()) {
        EXPECT_TRUE(nothingMoreAnswered());
      } else {
        EXPECT_EQ(client_->frame(), c.answers[slot - 1]);
      }
    }
    // Slots 1 and 3 are cleared; slot 2, at bytes 256 to 511, must keep its default record.
    std::fill_n(expected.begin(), kRecord, 0);
    std::fill_n(expected.begin() + 2 * kRecord, kRecord, 0);
    EXPECT_EQ(sim_->slotTable(), expected);
    // A failure ordered by the configuration is not the client's mistake and is not counted as a
    // violation.
    EXPECT_TRUE(sim_->stats().violations.empty());
  }
}

}  // namespace
