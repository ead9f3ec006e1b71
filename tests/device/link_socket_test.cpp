// The connection as the system sees it (Unix only: descriptors, the kernel's counters and /proc):
// how the device thread waits while nothing listens, how long a fresh connection may take, how
// much of a flood one turn reads, and the socket's options.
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

#include "LinkTest.h"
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
