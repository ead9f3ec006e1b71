// The session's connection itself: the addresses it reaches, how it comes back after a loss,
// what a loss or a stray byte leaves of a frame, and how it waits while nothing listens.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "DeviceFixture.h"
#include "device/Synchronisation.h"
#include "link/Wire.h"

namespace {

using devicetest::DeviceTest;
using devicetest::waitFor;

// What this process's threads named `name` have used so far (Linux): the times they went to
// sleep, and their processor time. -1 where there is no such thread, or no /proc to ask (Windows).
struct ThreadUse {
  long sleeps = -1;
  long cpuMs = -1;
};
ThreadUse threadUse(const std::string& name) {
  // /proc counts processor time in USER_HZ, a hundredth of a second on every Linux.
  constexpr long kTicksPerSecond = 100;
  ThreadUse use;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string task = entry.path().string();
    std::ifstream comm(task + "/comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name.substr(0, 15)) continue;
    use.sleeps = std::max(use.sleeps, 0L);
    use.cpuMs = std::max(use.cpuMs, 0L);
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.sleeps += std::stol(line.substr(24));
    }
    // After the name in parentheses: the state, then utime and stime as the 12th and 13th field.
    std::ifstream stat(task + "/stat");
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    long ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i) {
      if (i >= 11) ticks += std::stol(field);
    }
    use.cpuMs += ticks * 1000 / kTicksPerSecond;
  }
  return use;
}

class LinkTest : public DeviceTest {
 protected:
  // connect(), and the simulator has taken the connection (before that it cannot drop it).
  DeviceSession& connectTaken(const sim::SimConfig& config = {}) {
    const std::size_t taken = sim.stats().connections + 1;
    DeviceSession& s = connect(config);
    EXPECT_TRUE(waitFor([&] { return sim.stats().connections == taken; }));
    return s;
  }
  // A session on the given loopback host, opened.
  DeviceSession& openOn(const std::string& host, std::uint16_t port) {
    LinkSettings settings;
    settings.host = host;
    settings.port = port;
    session = std::make_unique<DeviceSession>(settings);
    session->open();
    return *session;
  }
};

TEST_F(LinkTest, ReachesAnIpv6Address) {
  QTcpServer v6;
  if (!v6.listen(QHostAddress::LocalHostIPv6)) GTEST_SKIP() << "no IPv6 loopback here";
  DeviceSession& s = openOn("::1", v6.serverPort());
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  // The wait above ran the event loop, which may have taken the connection already.
  ASSERT_TRUE(v6.hasPendingConnections() || v6.waitForNewConnection(3000));
  const std::unique_ptr<QTcpSocket> device(v6.nextPendingConnection());
  ASSERT_TRUE(device);
  Synchronisation sync;
  QSignalSpy ended(&sync, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(sync));
  ASSERT_TRUE(device->bytesAvailable() > 0 || device->waitForReadyRead(3000));
  char got = 0;
  EXPECT_EQ(device->read(&got, 1), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(got), wire::kCmdProbe);
  device->abort();
  ASSERT_TRUE(ended.wait(3000));
  EXPECT_EQ(sync.outcome().ending, Outcome::Ending::LinkLost);
}

// "localhost" may name ::1 first while the simulator listens on 127.0.0.1 only: each address of
// the name is tried.
TEST_F(LinkTest, ReachesTheDeviceByAHostName) {
  DeviceSession& s = openOn("localhost", sim.port());
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  Synchronisation sync;
  EXPECT_TRUE(s.run(sync).success());
  EXPECT_EQ(sync.answer(), wire::kRecSoftware);
}

// Between operations nothing is waiting for the link, yet it comes back each time the device
// drops it, on a new connection the next operation uses.
TEST_F(LinkTest, ReconnectsAfterTheDeviceDropsAnIdleLink) {
  DeviceSession& s = connectTaken();
  for (std::uint64_t n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    QSignalSpy link(&s, &DeviceSession::linkChanged);
    sim.dropConnection();
    ASSERT_TRUE(waitFor([&] { return s.connected() && s.connection() == n && link.size() >= 2; }));
    EXPECT_FALSE(link.at(0).at(0).toBool());
    EXPECT_TRUE(link.last().at(0).toBool());
    Synchronisation sync;
    EXPECT_TRUE(s.run(sync).success());
    EXPECT_EQ(sim.stats().connections, n);
  }
}

// The probe's answer (a frame of 8 bytes) is cut inside the length word, right after it and
// inside the payload, and the device closes: what came of it must not be taken as the start of
// the next connection's first frame.
TEST_F(LinkTest, AFrameCutByALostConnectionIsNotCompletedFromTheNext) {
  for (const int cut : {1, 4, 6}) {
    SCOPED_TRACE(cut);
    sim::SimConfig config;
    config.cutNextAnswerAt = cut;
    DeviceSession& s = connectTaken(config);
    const std::size_t before = sim.stats().connections;
    Synchronisation cutShort;
    EXPECT_EQ(s.run(cutShort).ending, Outcome::Ending::LinkLost);
    ASSERT_TRUE(waitFor([&] { return s.connected() && sim.stats().connections == before + 1; }));
    Synchronisation sync;
    EXPECT_TRUE(s.run(sync).success());
    EXPECT_EQ(sync.answer(), wire::kRecSoftware);
    EXPECT_EQ(sync.identificationText().toStdString(), "LAN V03; ZAQ0010 V109");
  }
}

// One stray byte before the probe's answer makes an in-range length word (0x0810) that swallows
// every answer behind it. Once the operation has timed out the session drops that connection by
// itself, at once, and the next operation runs on the new one.
TEST_F(LinkTest, AStrayByteLeavesAFrameOpenUntilTheConnectionIsDropped) {
  sim::SimConfig config;
  config.garbageOnce = {0x10};
  DeviceSession& s = connectTaken(config);
  Synchronisation swallowed;
  QSignalSpy ended(&swallowed, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(swallowed));
  ASSERT_TRUE(waitFor([&] { return sim.stats().answerWrites >= 1; }));
  QTest::qWait(100);  // the answer is in; the frame it opened is not complete
  EXPECT_TRUE(ended.isEmpty());
  s.timeOutNow();
  ASSERT_TRUE(ended.wait(1000));
  EXPECT_EQ(swallowed.outcome().ending, Outcome::Ending::TimedOut);
  EXPECT_EQ(swallowed.answer(), -1);

  // Without another operation asking for it.
  ASSERT_TRUE(waitFor([&] { return s.connected() && sim.stats().connections == 2; }, 1000));
  Synchronisation sync;
  EXPECT_TRUE(s.run(sync).success());
  EXPECT_EQ(sync.answer(), wire::kRecSoftware);
  EXPECT_EQ(sim.stats().connections, 2u);
}

// With nothing listening the device thread tries about four times a second and sleeps in between
// (one wake-up per try, not polling), still finds the device once it listens, and closing the
// session ends the wait at once.
TEST_F(LinkTest, PausesBetweenRefusedConnectsWithoutWakingUp) {
  const std::uint16_t port = sim.port();
  sim.stop();  // nothing listens there now
  DeviceSession& s = openOn("127.0.0.1", port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const ThreadUse before = threadUse("device");
  if (before.sleeps < 0) GTEST_SKIP() << "no count of a thread's sleeps without Linux's /proc";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const ThreadUse after = threadUse("device");
  // Retrying at once would never sleep but use the whole second; slices would sleep often.
  EXPECT_LE(after.sleeps - before.sleeps, 20) << "one pause per refused connect, four a second";
  EXPECT_LT(after.cpuMs - before.cpuMs, 200);
  EXPECT_FALSE(s.connected());

  ASSERT_TRUE(sim.start(port));
  ASSERT_TRUE(waitFor([&] { return s.connected() && sim.stats().connections == 1; }, 1000));
  sim.stop();
  ASSERT_TRUE(waitFor([&] { return !s.connected(); }, 1000));
  QTest::qWait(300);
  QElapsedTimer clock;
  clock.start();
  session.reset();
  EXPECT_LT(clock.elapsed(), 150);
}

}  // namespace
