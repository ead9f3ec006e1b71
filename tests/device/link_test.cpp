// The session's connection itself: the addresses it reaches, how it comes back after a loss,
// what a loss or a stray byte leaves of a frame, and how it waits while nothing listens.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "DeviceFixture.h"
#include "LoopbackSockets.h"
#include "device/RecordingOperations.h"
#include "device/Synchronisation.h"
#include "link/Wire.h"

namespace {

using namespace devicetest;

// What this process's threads named `name` have used so far (Linux): the times they went to
// sleep, and their processor time. -1 where there is no such thread.
struct ThreadUse {
  long sleeps = -1;
  long cpuMs = -1;
};
ThreadUse threadUse(const std::string& name) {
  ThreadUse use;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return use;
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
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
    use.cpuMs += ticks * 1000 / ticksPerSecond;
  }
  ::closedir(dir);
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
  DeviceSession& openOn(const std::string& host, std::uint16_t port, bool nagle = false) {
    LinkSettings settings;
    settings.host = host;
    settings.port = port;
    settings.useNagle = nagle;
    session = std::make_unique<DeviceSession>(settings);
    session->open();
    return *session;
  }
};

TEST_F(LinkTest, ReachesAnIpv6Address) {
  Listener v6(AF_INET6);
  if (v6.fd() < 0) GTEST_SKIP() << "no IPv6 loopback here";
  DeviceSession& s = openOn("::1", v6.port);
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  const int device = ::accept(v6.fd(), nullptr, nullptr);
  ASSERT_GE(device, 0);
  auto& sync = operation<Synchronisation>();
  QSignalSpy ended(&sync, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(sync));
  pollfd readable{device, POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 3000), 1);
  std::uint8_t got = 0;
  EXPECT_EQ(::recv(device, &got, 1, 0), 1);
  EXPECT_EQ(got, wire::kCmdProbe);
  ::close(device);
  ASSERT_TRUE(ended.wait(3000));
  EXPECT_EQ(sync.outcome().ending, Outcome::Ending::LinkLost);
}

// "localhost" may name ::1 first while the simulator listens on 127.0.0.1 only: each address of
// the name is tried.
TEST_F(LinkTest, ReachesTheDeviceByAHostName) {
  DeviceSession& s = openOn("localhost", sim.port());
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  auto& sync = operation<Synchronisation>();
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
    auto& sync = operation<Synchronisation>();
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
    auto& cutShort = operation<Synchronisation>();
    EXPECT_EQ(s.run(cutShort).ending, Outcome::Ending::LinkLost);
    ASSERT_TRUE(waitFor([&] { return s.connected() && sim.stats().connections == before + 1; }));
    auto& sync = operation<Synchronisation>();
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
  auto& swallowed = operation<Synchronisation>();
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
  auto& sync = operation<Synchronisation>();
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
  ASSERT_GE(before.sleeps, 0);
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

// After a list's time-out the next operation opens a fresh connection, and waits for it as long as
// a connect can take: here the first SYN finds the device's accept queue full and is dropped, and
// the one sent again a second later gets in. The operation then runs on that connection instead of
// ending as if the link were lost.
TEST_F(LinkTest, TheFreshConnectionAfterATimeOutWaitsForASlowConnect) {
  if (listenOverflows() < 0) GTEST_SKIP() << "the kernel does not count dropped connects here";
  Listener device(AF_INET, 0);  // one connection waits for accept(); a further one is dropped
  ASSERT_GE(device.fd(), 0);
  DeviceSession& s = openOn("127.0.0.1", device.port);
  const Fd first(acceptWithin(device.fd(), 3000));
  ASSERT_GE(first.fd, 0);
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  // A list's late answers may be many: its time-out leaves the connection out of step.
  auto& unanswered = operation<RecordingListOperation>();
  QSignalSpy ended(&unanswered, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(unanswered));
  EXPECT_EQ(receiveByte(first.fd, 3000), wire::kRecorderStart);
  s.timeOutNow();
  ASSERT_TRUE(ended.wait(1000));
  ASSERT_EQ(unanswered.outcome().ending, Outcome::Ending::TimedOut);

  const Fd filler(connectedTo(device.port));  // the queue is full now
  ASSERT_GE(filler.fd, 0);
  const long dropped = listenOverflows();
  auto& next = operation<Synchronisation>();
  QSignalSpy nextEnded(&next, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(next));
  ASSERT_TRUE(waitFor([&] { return listenOverflows() > dropped; }, 2000));
  const Fd queued(acceptWithin(device.fd(), 1000));  // the filler: room for the SYN sent again
  ASSERT_GE(queued.fd, 0);
  const Fd fresh(acceptWithin(device.fd(), 4000));
  ASSERT_GE(fresh.fd, 0);
  EXPECT_EQ(receiveByte(fresh.fd, 4000), wire::kCmdProbe);
  EXPECT_TRUE(nextEnded.isEmpty()) << next.outcome().text.toStdString();
  s.timeOutNow();
  ASSERT_TRUE(nextEnded.wait(1000));
  EXPECT_EQ(next.outcome().ending, Outcome::Ending::TimedOut);
}

// A device that floods the link between operations: one turn of the event loop treats a bounded
// share of the unasked payloads and leaves the rest on the socket for the next turn, so that an
// operation or anything else waiting for the thread gets its turn in between. The session runs on
// this thread, so that the turn can be watched: the socket's receive queue is filled first, then
// one turn runs.
TEST_F(LinkTest, OneTurnOfTheEventLoopReadsABoundedShareOfAFlood) {
  sim::SimConfig config;
  config.flood = true;
  config.floodPayloadBytes = 4;  // one record a frame: many payloads in few bytes
  DeviceSession& s = connect(config, DeviceSession::Placement::CallerThread);
  auto& starter = operation<Synchronisation>();
  EXPECT_TRUE(s.run(starter).success());  // its probe starts the flood
  const int fd = socketTo(sim.port());
  ASSERT_GE(fd, 0);
  const int room = 1 << 20;  // the kernel caps it at its maximum
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  constexpr int kFilled = 256 * 1024;  // four reads' worth, thousands of payloads
  int waiting = 0;
  QDeadlineTimer deadline(3000);
  while (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting < kFilled && !deadline.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(waiting, kFilled);
  config.flood = false;
  sim.setConfig(config);
  QCoreApplication::processEvents();
  int left = 0;
  ASSERT_EQ(::ioctl(fd, FIONREAD, &left), 0);
  EXPECT_GE(left, waiting - 2 * 64 * 1024) << "one turn read " << waiting - left << " bytes";
  // The rest is read in later turns, and the next operation gets its own answer.
  auto& next = operation<Synchronisation>();
  EXPECT_TRUE(s.run(next).success());
}

// Commands go out at once, not held back to be merged with the next one (Nagle's algorithm),
// unless the settings ask for that.
TEST_F(LinkTest, TheSocketSendsAtOnceUnlessTheSettingsAskForNagle) {
  for (const bool nagle : {false, true}) {
    SCOPED_TRACE(nagle);
    DeviceSession& s = openOn("127.0.0.1", sim.port(), nagle);
    ASSERT_TRUE(waitFor([&] { return s.connected(); }));
    const int fd = socketTo(sim.port());
    ASSERT_GE(fd, 0);
    int noDelay = -1;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay != 0, !nagle);
  }
}

}  // namespace
