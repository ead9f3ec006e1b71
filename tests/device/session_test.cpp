// The session: connecting, the synchronisation, the one-at-a-time rule, cancel and close.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "DeviceFixture.h"
#include "device/RecordingOperations.h"
#include "device/SlotOperations.h"
#include "device/Synchronisation.h"
#include "link/Wire.h"

namespace {

using devicetest::DeviceTest;
using devicetest::waitFor;

TEST_F(DeviceTest, SynchronisationIdentifiesTheDevice) {
  struct Case {
    int probeAnswer;
    bool software, factory;
    const char* text;
  };
  for (const Case c : {Case{85, true, false, "LAN V03; ZAQ0010 V109"},
                       Case{90, false, true, "LAN V03; ZAQ0010 V109"}, Case{3, false, false, ""}}) {
    sim::SimConfig config;
    config.probeAnswer = c.probeAnswer;
    DeviceSession& s = connect(config);
    auto& sync = operation<Synchronisation>();
    const Outcome outcome = s.run(sync);
    EXPECT_TRUE(outcome.success()) << c.probeAnswer;
    EXPECT_EQ(sync.answer(), c.probeAnswer);
    EXPECT_EQ(sync.runsSoftware(), c.software);
    EXPECT_EQ(sync.runsFactoryImage(), c.factory);
    EXPECT_EQ(sync.identificationText().toStdString(), c.text);
  }
}

// A synchronisation's time-out owes one answer at most (the probe's): the next operation waits a
// moment for it on the same connection. Any other operation's time-out leaves the stream out of
// step, and the next operation gets a new connection.
TEST_F(DeviceTest, ASilentDeviceTimesOutAndOnlyAnUnknownLateAnswerCostsTheConnection) {
  sim::SimConfig config;
  config.silent = true;
  DeviceSession& s = connect(config);
  auto& sync = operation<Synchronisation>();
  QElapsedTimer clock;
  clock.start();
  const Outcome outcome = s.run(sync);
  EXPECT_EQ(outcome.ending, Outcome::Ending::TimedOut);
  EXPECT_EQ(outcome.text.toStdString(), "Timeout: Device doesn't respond!");
  EXPECT_GE(clock.elapsed(), 4900);
  EXPECT_LT(clock.elapsed(), 6000);

  config.silent = false;
  sim.setConfig(config);
  const std::size_t before = sim.stats().connections;
  auto& again = operation<Synchronisation>();
  EXPECT_TRUE(s.run(again).success());
  EXPECT_EQ(sim.stats().connections, before);
  EXPECT_EQ(again.identificationText().toStdString(), "LAN V03; ZAQ0010 V109");

  config.silent = true;
  sim.setConfig(config);
  RecordingListOperation list;
  QTimer::singleShot(100, &list, [&s] { s.timeOutNow(); });
  EXPECT_EQ(s.run(list).ending, Outcome::Ending::TimedOut);
  config.silent = false;
  sim.setConfig(config);
  Synchronisation third;
  EXPECT_TRUE(s.run(third).success());
  EXPECT_EQ(sim.stats().connections, before + 1);
}

// A command that cannot be written (the device has reset the connection and the session has not
// heard of it yet) ends the operation as a lost link does, with the form's text for that cause;
// the session then reconnects. On the caller's thread nothing reads between the two.
TEST_F(DeviceTest, AFailedWriteEndsTheOperationWithItsOwnText) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "the simulator's Winsock reset is an orderly shutdown: the next command is "
                  "written without an error, and the read then finds the connection closed";
#endif
  DeviceSession& s = connect({}, DeviceSession::Placement::CallerThread);
  ASSERT_TRUE(waitFor([&] { return sim.stats().connections == 1; }));  // accepted
  sim.resetConnection();
  Synchronisation sync;
  const Outcome outcome = s.run(sync);
  EXPECT_EQ(outcome.ending, Outcome::Ending::LinkLost);
  EXPECT_EQ(outcome.text.toStdString(), "Access Point ZAQ7x not found!");
  ASSERT_TRUE(waitFor([&] { return s.connected() && s.connection() == 2; }));
  Synchronisation again;
  EXPECT_TRUE(s.run(again).success());
}

// Taking the link down (Find WLAN Connection) ends the running operation at once as a lost link,
// and nothing more of it goes out.
TEST_F(DeviceTest, TakingTheLinkDownEndsTheRunningOperation) {
  sim::SimConfig config;
  config.latencyUs = 20000;  // 63 slots take over a second
  DeviceSession& s = connect(config);
  SlotReadOperation read;
  QSignalSpy ended(&read, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(read));
  ASSERT_TRUE(waitFor([&] { return sim.commandCount() >= 5; }));
  QElapsedTimer clock;
  clock.start();
  s.setLinkEnabled(false);
  ASSERT_TRUE(ended.wait(1000));
  EXPECT_LT(clock.elapsed(), 200);
  EXPECT_EQ(read.outcome().ending, Outcome::Ending::LinkLost);
  EXPECT_TRUE(read.outcome().text.startsWith(QStringLiteral("Connection to the device lost!")));
  const std::size_t sent = sim.commandCount();
  EXPECT_LT(sent, std::size_t{20});
  ASSERT_TRUE(waitFor([&] { return !s.connected(); }));
  QTest::qWait(100);
  EXPECT_EQ(sim.commandCount(), sent);
  EXPECT_EQ(sim.stats().connections, std::size_t{1});
  s.setLinkEnabled(true);
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  Synchronisation sync;
  EXPECT_TRUE(s.run(sync).success());
}

// The keep-alive goes out while nothing else talks; a tick that falls inside an operation is
// skipped, not sent after it, and the next tick goes out again.
TEST_F(DeviceTest, AKeepAliveTickInsideAnOperationIsSkipped) {
  constexpr int kTickMs = 300;
  sim.setConfig({});
  LinkSettings settings;
  settings.host = "127.0.0.1";
  settings.port = sim.port();
  settings.keepAliveMs = kTickMs;
  sim::SimConfig slow;
  slow.latencyUs = 15000;  // 63 slots take about a second: three ticks fall inside
  sim.setConfig(slow);
  session = std::make_unique<DeviceSession>(settings);
  DeviceSession& s = *session;
  s.open();
  ASSERT_TRUE(waitFor([&] { return sim.stats().keepAlives >= 1; }, 2000));
  sim.clearLog();
  SlotReadOperation read;
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(s.run(read).success());
  const qint64 took = clock.elapsed();
  ASSERT_GT(took, 2 * kTickMs);
  const std::size_t afterRead = sim.commandCount();
  EXPECT_EQ(afterRead, std::size_t{63});
  // A tick sent after the read would arrive at once; the next one is due a tick later at most.
  QTest::qWait(kTickMs / 3);
  EXPECT_EQ(sim.commandCount(), afterRead);
  ASSERT_TRUE(waitFor([&] { return sim.commandCount() > afterRead; }, 2 * kTickMs));
  EXPECT_EQ(sim.commandLog().back(), std::vector<std::uint8_t>{85});
}

TEST_F(DeviceTest, ALostLinkEndsTheOperationAndTheSessionReconnects) {
  sim::SimConfig config;
  config.dropOnNextCommand = true;
  DeviceSession& s = connect(config);
  QSignalSpy link(&s, &DeviceSession::linkChanged);
  auto& sync = operation<Synchronisation>();
  const Outcome outcome = s.run(sync);
  EXPECT_EQ(outcome.ending, Outcome::Ending::LinkLost);
  EXPECT_EQ(outcome.text.toStdString(), "Connection to the device lost!");
  ASSERT_TRUE(waitFor([&] { return s.connected() && link.size() >= 2; }));
  EXPECT_FALSE(link.at(0).at(0).toBool());
  EXPECT_TRUE(link.last().at(0).toBool());
  auto& again = operation<Synchronisation>();
  EXPECT_TRUE(s.run(again).success());
}

TEST_F(DeviceTest, WithoutAConnectionAnOperationEndsAtOnce) {
  LinkSettings settings;
  settings.host = "127.0.0.1";
  settings.port = sim.port();
  sim.stop();
  DeviceSession s(settings);
  s.open();
  auto& sync = operation<Synchronisation>();
  EXPECT_EQ(s.run(sync).ending, Outcome::Ending::LinkLost);
  EXPECT_FALSE(s.connected());
}

TEST_F(DeviceTest, OneOperationAtATime) {
  sim::SimConfig config;
  config.latencyUs = 50000;
  DeviceSession& s = connect(config);
  auto& first = operation<Synchronisation>();
  auto& second = operation<Synchronisation>();
  QSignalSpy ended(&first, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(first));
  EXPECT_TRUE(s.running());
  EXPECT_FALSE(s.start(second));
  ASSERT_TRUE(ended.wait(3000));
  EXPECT_TRUE(first.outcome().success());
  EXPECT_FALSE(s.running());
  EXPECT_TRUE(s.run(second).success());
}

TEST_F(DeviceTest, CancelAndCloseEndAWaitingOperationQuickly) {
  sim::SimConfig config;
  config.silent = true;
  DeviceSession& s = connect(config);
  auto& sync = operation<Synchronisation>();
  QSignalSpy ended(&sync, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(sync));
  QTest::qWait(100);
  QElapsedTimer clock;
  clock.start();
  s.cancel();
  ASSERT_TRUE(ended.wait(1000));
  EXPECT_LT(clock.elapsed(), 200);
  EXPECT_EQ(sync.outcome().ending, Outcome::Ending::Cancelled);

  auto& waiting = operation<Synchronisation>();
  ASSERT_TRUE(s.start(waiting));
  QTest::qWait(100);
  clock.restart();
  session.reset();  // closing the session cancels the operation and ends the thread
  EXPECT_LT(clock.elapsed(), 200);
}

// A flood of grip moves between operations while the session's thread is busy: what waits for
// that thread is one announcement carrying their sum, not an event per record, and no move is
// lost.
TEST_F(DeviceTest, AFloodOfGripMovesWaitsForABusyThreadAsOneSum) {
  DeviceSession& s = connect();
  std::int64_t moved = 0;
  int deliveries = 0;
  QObject::connect(&s, &DeviceSession::gripMoved, &s, [&](int distance) {
    moved += distance;
    ++deliveries;
  });
  sim::SimConfig config = sim.config();
  config.flood = true;
  config.floodParameter = 1;
  sim.setConfig(config);
  Synchronisation sync;  // its probe starts the flood
  ASSERT_TRUE(s.run(sync).success());
  s.setRecorderShown(true);
  // What comes from here on is the idle path's alone, and moves the grip.
  const std::size_t afterSync = sim.stats().floodRecords;

  // This thread is busy (it takes no events) while the device thread reads megabytes of moves.
  constexpr std::size_t kRecords = std::size_t{2} << 20;
  QElapsedTimer busy;
  busy.start();
  while (sim.stats().floodRecords < afterSync + kRecords && busy.elapsed() < 5000)
    QThread::msleep(1);
  ASSERT_GE(sim.stats().floodRecords, afterSync + kRecords);
  deliveries = 0;
  QCoreApplication::processEvents();  // everything that was posted meanwhile
  EXPECT_LE(deliveries, 1);
  EXPECT_GT(moved, 0);

  config.flood = false;
  sim.setConfig(config);
  const auto sent = static_cast<std::int64_t>(sim.stats().floodRecords);
  EXPECT_TRUE(waitFor([&] { return moved >= sent - static_cast<std::int64_t>(afterSync); }))
      << moved << " of " << sent - static_cast<std::int64_t>(afterSync);
  EXPECT_LE(moved, sent);
}

}  // namespace
