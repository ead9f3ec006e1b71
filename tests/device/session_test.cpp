// The session: connecting, the synchronisation, the one-at-a-time rule, cancel and close.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "DeviceFixture.h"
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

TEST_F(DeviceTest, ASilentDeviceTimesOutAndTheNextOperationGetsANewConnection) {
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
  EXPECT_EQ(sim.stats().connections, before + 1);
  EXPECT_EQ(again.identificationText().toStdString(), "LAN V03; ZAQ0010 V109");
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

}  // namespace
