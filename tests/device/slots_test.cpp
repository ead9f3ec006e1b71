// The memory slots: read, write and clear against the simulator, one slot per exchange, and how
// each ends when the device stops answering, refuses, or the link goes.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>

#include "DeviceFixture.h"
#include "device/SlotOperations.h"
#include "link/Wire.h"

namespace {

using devicetest::DeviceTest;
using devicetest::waitFor;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSlots = static_cast<int>(wire::kSlotCount);
constexpr std::size_t kRecord = wire::kSlotRecordSize;

const QString kReread = QStringLiteral(" Read all slots again before writing them to the ZAQ74.");

Bytes slotOf(const Bytes& table, int slot) {
  const auto from = table.begin() + static_cast<long>((slot - 1) * kRecord);
  return {from, from + static_cast<long>(kRecord)};
}

// A table unlike the simulator's own, so that a write shows in the device's memory.
Bytes patternTable(std::size_t size = wire::kSlotTableSize) {
  Bytes table(size);
  for (std::size_t i = 0; i < size; ++i) table[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  return table;
}

// The slot commands the simulator received (a keep-alive would be another byte).
std::vector<Bytes> slotCommands(const sim::DeviceSimulator& sim) {
  std::vector<Bytes> commands;
  for (const Bytes& c : sim.commandLog()) {
    if (!c.empty() && (c[0] == wire::kCmdSlotRead || c[0] == wire::kCmdSlotWrite)) {
      commands.push_back(c);
    }
  }
  return commands;
}

// What an operation reported, received on this thread as the window would.
struct Reports {
  explicit Reports(DeviceOperation& op) {
    QObject::connect(&op, &DeviceOperation::progressed, &context,
                     [this](const Progress& p) { progress.push_back(p); });
    if (auto* read = qobject_cast<SlotReadOperation*>(&op)) {
      QObject::connect(read, &SlotReadOperation::slotRead, &context,
                       [this](int slot, const QByteArray& record) {
                         arrived.push_back(slot);
                         records.emplace_back(record.begin(), record.end());
                       });
    }
  }
  QObject context;
  std::vector<Progress> progress;
  std::vector<int> arrived;
  std::vector<Bytes> records;
};

class SlotTest : public DeviceTest {
 protected:
  // The link goes when slot command `slot` (from 1) arrives; it is not answered.
  DeviceSession& connectDroppingAt(int slot, sim::SimConfig config = {}) {
    config.dropOnNextCommand = slot == 1;
    auto seen = std::make_shared<std::atomic<int>>(0);
    sim.setCommandListener([this, seen, slot](const Bytes& command) {
      if (command.empty() ||
          (command[0] != wire::kCmdSlotRead && command[0] != wire::kCmdSlotWrite))
        return;
      if (++*seen != slot - 1) return;
      sim::SimConfig next = sim.config();
      next.dropOnNextCommand = true;
      sim.setConfig(next);
    });
    return connect(config);
  }
  void TearDown() override {
    session.reset();
    sim.setCommandListener({});
    DeviceTest::TearDown();
  }
};

TEST_F(SlotTest, ReadsAll63SlotsOneByteRequestEach) {
  // Split frames and frames that carry other records too must not change what is read.
  sim::SimConfig plain, split, packed;
  split.maxSegment = 64;
  packed.packRecords = true;
  for (const sim::SimConfig& config : {plain, split, packed}) {
    sim.clearLog();
    DeviceSession& s = connect(config);
    auto& read = operation<SlotReadOperation>();
    Reports reports(read);
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = s.run(read);
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(outcome.ending, Outcome::Ending::Done);
    EXPECT_EQ(outcome.text.toStdString(), "Read from ZAQ74!");
    EXPECT_EQ(read.stoppedAt(), 0);
    EXPECT_EQ(read.table(), sim::defaultSlotTable());

    ASSERT_EQ(reports.arrived.size(), static_cast<std::size_t>(kSlots));
    for (int slot = 1; slot <= kSlots; ++slot) {
      EXPECT_EQ(reports.arrived[slot - 1], slot);
      EXPECT_EQ(reports.records[slot - 1], slotOf(sim::defaultSlotTable(), slot)) << slot;
    }
    ASSERT_FALSE(reports.progress.empty());
    EXPECT_EQ(reports.progress.back().done, kSlots);
    EXPECT_EQ(reports.progress.back().total, kSlots);
    EXPECT_EQ(reports.progress.back().text.toStdString(), "16128  OK!");
    // At most ten a second, and the exact one at the end.
    EXPECT_LE(static_cast<qint64>(reports.progress.size()), elapsed / 100 + 2);

    const std::vector<Bytes> commands = slotCommands(sim);
    EXPECT_EQ(commands.size(), static_cast<std::size_t>(kSlots));
    for (const Bytes& c : commands) EXPECT_EQ(c, Bytes{wire::kCmdSlotRead});
  }
}

// The device answers with the slot it names: each record goes to that slot, whatever the turn.
TEST_F(SlotTest, ReadStoresEachBlockAtTheSlotItNames) {
  sim::SimConfig config;
  config.slotRecords = patternTable();
  config.slotFirstAnswer = 60;
  DeviceSession& s = connect(config);
  auto& read = operation<SlotReadOperation>();
  Reports reports(read);
  EXPECT_TRUE(s.run(read).success());
  EXPECT_EQ(read.table(), patternTable());
  ASSERT_EQ(reports.arrived.size(), static_cast<std::size_t>(kSlots));
  EXPECT_EQ(reports.arrived.front(), 60);
  EXPECT_EQ(reports.arrived[4], 1);
  EXPECT_EQ(reports.records.front(), slotOf(patternTable(), 60));
  EXPECT_EQ(reports.progress.back().text.toStdString(), "15104");  // the last slot that came: 59
}

// A slot number outside 1..63 (or one whose low byte alone would be valid) is an answer with no
// place: the read goes on, and nothing of it is stored.
// Each such block is an answer (the read goes on at once), but none is stored; a read that got
// no slot 1 is no table a write may send back.
TEST_F(SlotTest, BlocksNamingNoSlotStoreNothingAndFailTheRead) {
  for (const long long number : {0LL, 64LL, 257LL, 0xFFFFFFFFLL}) {
    sim::SimConfig config;
    config.slotNumberOverride = number;
    DeviceSession& s = connect(config);
    auto& read = operation<SlotReadOperation>();
    Reports reports(read);
    const Outcome outcome = s.run(read);
    EXPECT_EQ(outcome.ending, Outcome::Ending::Failed) << number;
    EXPECT_EQ(outcome.text,
              "Error on reading!\nStopped at slot 1 of 63: no slot was read." + QString(kReread))
        << number;
    EXPECT_EQ(read.table(), Bytes(wire::kSlotTableSize, 0)) << number;
    EXPECT_TRUE(reports.arrived.empty()) << number;
    EXPECT_EQ(reports.progress.back().done, kSlots);
    EXPECT_EQ(reports.progress.back().text.toStdString(), "0");
  }
}

TEST_F(SlotTest, ALostLinkStopsTheReadAtItsSlot) {
  struct Case {
    int slot;
    const char* stopped;
  };
  for (const Case c : {Case{1, "Stopped at slot 1 of 63: no slot was read."},
                       Case{2, "Stopped at slot 2 of 63: slot 1 was read."},
                       Case{30, "Stopped at slot 30 of 63: slots 1 to 29 were read."},
                       Case{63, "Stopped at slot 63 of 63: slots 1 to 62 were read."}}) {
    sim.clearLog();
    DeviceSession& s = connectDroppingAt(c.slot);
    auto& read = operation<SlotReadOperation>();
    Reports reports(read);
    const Outcome outcome = s.run(read);
    EXPECT_EQ(outcome.ending, Outcome::Ending::LinkLost) << c.slot;
    EXPECT_EQ(outcome.text,
              "Connection to the device lost!\n" + QString::fromLatin1(c.stopped) + kReread);
    EXPECT_EQ(read.stoppedAt(), c.slot);
    EXPECT_EQ(reports.arrived.size(), static_cast<std::size_t>(c.slot - 1));
    EXPECT_EQ(reports.progress.back().done, c.slot - 1);
    // What came before the stop is there; the rest of the table is zeros.
    Bytes expected = sim::defaultSlotTable();
    std::fill(expected.begin() + static_cast<long>((c.slot - 1) * kRecord), expected.end(), 0);
    EXPECT_EQ(read.table(), expected) << c.slot;
    // The command the link went with never arrived.
    EXPECT_EQ(slotCommands(sim).size(), static_cast<std::size_t>(c.slot - 1));
  }
}

TEST_F(SlotTest, ASilentDeviceTimesTheReadOutAtItsSlot) {
  sim::SimConfig config;
  config.slotSilentAt = 40;  // requests 0..39 are answered: slots 1 to 40
  DeviceSession& s = connect(config);
  auto& read = operation<SlotReadOperation>();
  QElapsedTimer clock;
  clock.start();
  const Outcome outcome = s.run(read);
  EXPECT_GE(clock.elapsed(), 4900);
  EXPECT_EQ(outcome.ending, Outcome::Ending::TimedOut);
  EXPECT_EQ(outcome.text,
            "Error on reading!\nStopped at slot 41 of 63: slots 1 to 40 were read." + kReread);
  EXPECT_EQ(read.stoppedAt(), 41);
}

// A block cut short is no answer: the read keeps waiting for its slot (and would time out).
TEST_F(SlotTest, AnIncompleteBlockIsNoAnswer) {
  sim::SimConfig config;
  config.slotBlockPayload = wire::kSlotBlockSize - 1;
  DeviceSession& s = connect(config);
  auto& read = operation<SlotReadOperation>();
  Reports reports(read);
  QSignalSpy ended(&read, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(read));
  ASSERT_TRUE(waitFor([&] { return sim.stats().slotBlocks >= 1; }));
  QTest::qWait(300);
  EXPECT_TRUE(ended.isEmpty());
  s.cancel();
  ASSERT_TRUE(ended.wait(1000));
  EXPECT_EQ(read.outcome().ending, Outcome::Ending::Cancelled);
  EXPECT_EQ(read.stoppedAt(), 1);
  EXPECT_TRUE(reports.arrived.empty());
  EXPECT_EQ(slotCommands(sim).size(), 1u);
}

TEST_F(SlotTest, WritesTheTableOneSlotPerCommand) {
  DeviceSession& s = connect();
  auto& write = operation<SlotWriteOperation>(patternTable());
  Reports reports(write);
  const Outcome outcome = s.run(write);
  EXPECT_EQ(outcome.ending, Outcome::Ending::Done);
  EXPECT_TRUE(outcome.text.isEmpty());
  EXPECT_EQ(write.stoppedAt(), 0);
  EXPECT_EQ(sim.slotTable(), patternTable());
  EXPECT_EQ(reports.progress.back().done, kSlots);
  EXPECT_EQ(reports.progress.back().text.toStdString(), "16128  OK!");

  const std::vector<Bytes> commands = slotCommands(sim);
  ASSERT_EQ(commands.size(), static_cast<std::size_t>(kSlots));
  for (int slot = 1; slot <= kSlots; ++slot) {
    const Bytes& c = commands[static_cast<std::size_t>(slot - 1)];
    ASSERT_EQ(c.size(), wire::kSlotWriteSize);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 4),
              (Bytes{wire::kCmdSlotWrite, Bytes::value_type(slot), 0, 0}));
    EXPECT_EQ(Bytes(c.begin() + 4, c.end()), slotOf(patternTable(), slot)) << slot;
  }
  EXPECT_TRUE(sim.stats().violations.empty());
}

TEST_F(SlotTest, ClearWritesZerosIntoEverySlot) {
  DeviceSession& s = connect();
  auto& clear = operation<SlotClearOperation>();
  const Outcome outcome = s.run(clear);
  EXPECT_TRUE(outcome.success());
  EXPECT_TRUE(outcome.text.isEmpty());
  EXPECT_EQ(sim.slotTable(), Bytes(wire::kSlotTableSize, 0));
  const std::vector<Bytes> commands = slotCommands(sim);
  ASSERT_EQ(commands.size(), static_cast<std::size_t>(kSlots));
  for (int slot = 1; slot <= kSlots; ++slot) {
    Bytes expected(wire::kSlotWriteSize, 0);
    expected[0] = wire::kCmdSlotWrite;
    expected[1] = static_cast<std::uint8_t>(slot);
    EXPECT_EQ(commands[static_cast<std::size_t>(slot - 1)], expected);
  }
}

// A table shorter than 63 slots is written with zeros where it ends; bytes past the table are
// not sent.
TEST_F(SlotTest, ATableOfAnotherSizeWritesZerosForWhatItLacks) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1000}, wire::kSlotTableSize - 1, wire::kSlotTableSize + 300}) {
    DeviceSession& s = connect();
    auto& write = operation<SlotWriteOperation>(patternTable(size));
    EXPECT_TRUE(s.run(write).success()) << size;
    Bytes expected = patternTable(std::min(size, wire::kSlotTableSize));
    expected.resize(wire::kSlotTableSize, 0);
    EXPECT_EQ(sim.slotTable(), expected) << size;
  }
}

// A write or clear that stops leaves the slots before it written and sends nothing after it.
TEST_F(SlotTest, ARefusalOrALostLinkStopsTheWriteAtItsSlot) {
  enum class Fault { Refused, Lost };
  struct Case {
    bool clear;
    int slot;
    Fault fault;
    const char* text;
    Outcome::Ending ending;
  };
  const Case cases[] = {
      {false, 1, Fault::Refused, "Error on saving!\nStopped at slot 1 of 63: no slot was written.",
       Outcome::Ending::Failed},
      {false, 2, Fault::Refused, "Error on saving!\nStopped at slot 2 of 63: slot 1 was written.",
       Outcome::Ending::Failed},
      {false, 63, Fault::Refused,
       "Error on saving!\nStopped at slot 63 of 63: slots 1 to 62 were written.",
       Outcome::Ending::Failed},
      {true, 5, Fault::Refused,
       "Fehler beim Speichern!\nStopped at slot 5 of 63: slots 1 to 4 were cleared.",
       Outcome::Ending::Failed},
      {false, 30, Fault::Lost,
       "Connection to the device lost!\nStopped at slot 30 of 63: slots 1 to 29 were written.",
       Outcome::Ending::LinkLost},
      {true, 1, Fault::Lost,
       "Connection to the device lost!\nStopped at slot 1 of 63: no slot was cleared.",
       Outcome::Ending::LinkLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sim.clearLog();
    sim::SimConfig config;
    if (c.fault == Fault::Refused) config.slotWriteFailAt = c.slot - 1;
    DeviceSession& s = c.fault == Fault::Lost ? connectDroppingAt(c.slot, config) : connect(config);
    std::unique_ptr<SlotWriteOperation> op =
        c.clear ? std::make_unique<SlotClearOperation>()
                : std::make_unique<SlotWriteOperation>(patternTable());
    Reports reports(*op);
    const Outcome outcome = s.run(*op);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(outcome.text.toStdString(), c.text);
    EXPECT_EQ(op->stoppedAt(), c.slot);
    EXPECT_EQ(reports.progress.back().done, c.slot - 1);

    Bytes expected = c.clear ? Bytes(wire::kSlotTableSize, 0) : patternTable();
    const Bytes before = sim::defaultSlotTable();
    std::copy(before.begin() + static_cast<long>((c.slot - 1) * kRecord), before.end(),
              expected.begin() + static_cast<long>((c.slot - 1) * kRecord));
    EXPECT_EQ(sim.slotTable(), expected);
    EXPECT_EQ(slotCommands(sim).size(),
              static_cast<std::size_t>(c.fault == Fault::Lost ? c.slot - 1 : c.slot));
    sim.setCommandListener({});
  }
}

// A cancel ends the operation at its slot with nothing more sent.
TEST_F(SlotTest, CancelStopsBetweenSlots) {
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read" : "write");
    sim.clearLog();
    sim::SimConfig config;
    config.latencyUs = 20000;  // 63 slots take over a second
    DeviceSession& s = connect(config);
    std::unique_ptr<DeviceOperation> op;
    if (reading) {
      op = std::make_unique<SlotReadOperation>();
    } else {
      op = std::make_unique<SlotWriteOperation>(patternTable());
    }
    QSignalSpy ended(op.get(), &DeviceOperation::finished);
    ASSERT_TRUE(s.start(*op));
    ASSERT_TRUE(waitFor([&] { return slotCommands(sim).size() >= 5; }));
    s.cancel();
    ASSERT_TRUE(ended.wait(1000));
    EXPECT_EQ(op->outcome().ending, Outcome::Ending::Cancelled);
    EXPECT_TRUE(op->outcome().text.isEmpty());
    const int stopped = reading ? static_cast<SlotReadOperation&>(*op).stoppedAt()
                                : static_cast<SlotWriteOperation&>(*op).stoppedAt();
    EXPECT_GE(stopped, 5);
    EXPECT_LT(stopped, kSlots);
    const std::size_t sent = slotCommands(sim).size();
    EXPECT_LE(sent, static_cast<std::size_t>(stopped));
    QTest::qWait(100);
    EXPECT_EQ(slotCommands(sim).size(), sent);
  }
}

}  // namespace
