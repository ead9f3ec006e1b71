// The link library against the simulator: receive thread, shared client and the window thread's
// receiver, without any window.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceSimulator.h"
#include "link/LinkClient.h"
#include "link/ReThread.h"
#include "link/RxWindow.h"
#include "link/Wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records what the dispatcher hands out, as the window would treat it.
class RecordingTarget : public DispatchTarget {
 public:
  std::vector<std::int32_t> states;
  int identifications = 0;
  bool recorderTabShown() const override { return false; }
  bool scanActive() const override { return false; }
  std::size_t recorderRecord(const std::uint8_t*, std::size_t) override { return 0; }
  void scanPayload(const std::uint8_t*, std::size_t) override {}
  void slotBlock(const std::uint8_t*, std::size_t) override {}
  void identification(const std::uint8_t*) override { ++identifications; }
  void setDeviceState(std::int32_t state) override { states.push_back(state); }
  void clearBusy() override {}
  void connectionLost() override { ++lost; }
  int lost = 0;
};

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return pred();
}

// The link as the window builds it: client, receiver and thread on a loopback address.
struct Link {
  explicit Link(std::uint16_t port) {
    settings.host = "127.0.0.1";
    settings.port = port;
    client = std::make_unique<LinkClient>(
        settings, [this] { ++connects; }, [this] { ++disconnects; });
    rx = std::make_unique<RxWindow>(target, closing);
    thread = std::make_unique<TReThread>(
        TReThread::Shared{*client, enabled, closing, *rx, [this] { return settings; }});
    thread->setObjectName(QStringLiteral("link-under-test"));
    enabled = true;
    thread->start();
  }
  ~Link() {
    closing = true;
    client->disconnect();
    thread->stop();
    thread->wait();
  }
  bool send(std::uint8_t code) { return client->write(&code, 1); }

  LinkSettings settings;
  RecordingTarget target;
  std::atomic<bool> enabled{false};
  std::atomic<bool> closing{false};
  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
  std::unique_ptr<LinkClient> client;
  std::unique_ptr<RxWindow> rx;
  std::unique_ptr<TReThread> thread;
};

// Voluntary context switches of this process's threads named `name` (Linux; -1 elsewhere).
long contextSwitches(const std::string& name) {
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return -1;
  long total = -1;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(task + "/comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name.substr(0, 15)) continue;
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total = std::stol(line.substr(24));
    }
  }
  ::closedir(dir);
  return total;
}

}  // namespace

TEST(LinkThread, ConnectsAndDeliversAnswersToTheDispatcher) {
  sim::DeviceSimulator device;
  ASSERT_TRUE(device.start(0));
  Link link(device.port());
  ASSERT_TRUE(pumpUntil([&] { return link.connects.load() == 1; }));
  EXPECT_TRUE(link.client->connected());
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(pumpUntil([&] { return !link.target.states.empty(); }));
  EXPECT_EQ(link.target.states, std::vector<std::int32_t>{wire::kRecSoftware});
  ASSERT_TRUE(link.send(wire::kCmdIdentify));
  ASSERT_TRUE(pumpUntil([&] { return link.target.identifications == 1; }));
}

// An operation between two waits gets the answers that arrive meanwhile later, one per turn and
// in arrival order.
TEST(LinkThread, HeldAnswersComeOutOneAtATimeInOrder) {
  sim::DeviceSimulator device;
  ASSERT_TRUE(device.start(0));
  Link link(device.port());
  ASSERT_TRUE(pumpUntil([&] { return link.client->connected(); }));
  link.rx->setIntake(RxWindow::Intake::Hold);
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(link.send(wire::kCmdIdentify));
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(pumpUntil([&] { return link.rx->heldCount() == 3; }));
  EXPECT_TRUE(link.target.states.empty());
  EXPECT_TRUE(link.rx->deliverHeld());
  EXPECT_EQ(link.target.states, std::vector<std::int32_t>{wire::kRecSoftware});
  EXPECT_EQ(link.target.identifications, 0);
  EXPECT_TRUE(link.rx->deliverHeld());
  EXPECT_EQ(link.target.identifications, 1);
  EXPECT_TRUE(link.rx->deliverHeld());
  EXPECT_FALSE(link.rx->deliverHeld());
  EXPECT_EQ(link.target.states.size(), 2u);

  // One then hold: the first of a burst is treated, the rest waits.
  link.rx->setIntake(RxWindow::Intake::OneThenHold);
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(
      pumpUntil([&] { return link.target.states.size() == 3 && link.rx->heldCount() == 1; }));
  EXPECT_EQ(link.rx->intake(), RxWindow::Intake::Hold);

  // Taking every answer again: what was held comes first.
  link.rx->setIntake(RxWindow::Intake::All);
  ASSERT_TRUE(link.send(wire::kCmdIdentify));
  ASSERT_TRUE(pumpUntil([&] { return link.target.identifications == 2; }));
  EXPECT_EQ(link.target.states.size(), 4u);
  EXPECT_EQ(link.rx->heldCount(), 0u);
}

TEST(LinkThread, AClosingWindowTakesNoMoreFrames) {
  sim::DeviceSimulator device;
  ASSERT_TRUE(device.start(0));
  Link link(device.port());
  ASSERT_TRUE(pumpUntil([&] { return link.client->connected(); }));
  link.rx->setIntake(RxWindow::Intake::Hold);
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(pumpUntil([&] { return link.rx->heldCount() == 1; }));
  link.rx->setIntake(RxWindow::Intake::All);
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  // The answer is on its way when the window starts closing: it is neither read nor treated.
  link.closing = true;
  ASSERT_TRUE(pumpUntil([&] { return device.commandLog().size() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  QCoreApplication::processEvents();
  EXPECT_FALSE(link.rx->deliverHeld());
  EXPECT_TRUE(link.target.states.empty());
}

TEST(LinkThread, ReconnectsAfterTheDeviceDropsTheLink) {
  sim::DeviceSimulator device;
  ASSERT_TRUE(device.start(0));
  Link link(device.port());
  // The simulator must have taken the connection before it can drop it.
  ASSERT_TRUE(pumpUntil([&] { return device.stats().connections == 1; }));
  device.dropConnection();
  ASSERT_TRUE(pumpUntil([&] { return link.disconnects.load() >= 1 && link.connects.load() >= 2; }));
  ASSERT_TRUE(pumpUntil([&] { return link.client->connected(); }));
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(pumpUntil([&] { return !link.target.states.empty(); }));
  EXPECT_EQ(device.stats().connections, 2u);
}

// A connection lost in the middle of a frame: the half frame is dropped with it, and the next
// connection's frames are read from their own first byte.
TEST(LinkThread, AFrameCutByALostConnectionIsNotCompletedFromTheNext) {
  for (const int cut : {1, 4, 6}) {
    SCOPED_TRACE(cut);
    sim::SimConfig config;
    config.cutNextAnswerAt = cut;
    sim::DeviceSimulator device(config);
    ASSERT_TRUE(device.start(0));
    Link link(device.port());
    ASSERT_TRUE(pumpUntil([&] { return link.client->connected(); }));
    ASSERT_TRUE(link.send(wire::kCmdProbe));
    ASSERT_TRUE(pumpUntil([&] { return link.connects.load() == 2 && link.client->connected(); }));
    ASSERT_TRUE(link.send(wire::kCmdProbe));
    ASSERT_TRUE(pumpUntil([&] { return !link.target.states.empty(); }));
    ASSERT_TRUE(link.send(wire::kCmdIdentify));
    ASSERT_TRUE(pumpUntil([&] { return link.target.identifications == 1; }));
    EXPECT_EQ(link.target.states, std::vector<std::int32_t>{wire::kRecSoftware});
  }
}

// An operation bound to its connection: told once when that connection is lost, its commands
// never go out on the next one, and the next one's answers wait until it has ended.
TEST(LinkThread, AnOperationSeesOnlyItsOwnConnection) {
  sim::DeviceSimulator device;
  ASSERT_TRUE(device.start(0));
  Link link(device.port());
  ASSERT_TRUE(pumpUntil([&] { return link.client->connected(); }));
  const std::uint64_t first = link.client->connection();
  link.rx->bindTo(first);
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(pumpUntil([&] { return link.target.states.size() == 1; }));
  device.dropConnection();
  ASSERT_TRUE(pumpUntil([&] { return link.target.lost == 1 && link.client->connected(); }));
  EXPECT_EQ(link.client->connection(), first + 1);
  const std::uint8_t probe = wire::kCmdProbe;
  EXPECT_FALSE(link.client->write(&probe, 1, first));
  ASSERT_TRUE(link.client->write(&probe, 1, first + 1));
  ASSERT_TRUE(pumpUntil([&] { return link.rx->heldCount() == 1; }));
  EXPECT_FALSE(link.rx->deliverHeld());
  EXPECT_EQ(link.target.states.size(), 1u);
  link.rx->unbind();
  EXPECT_TRUE(link.rx->deliverHeld());
  EXPECT_EQ(link.target.states.size(), 2u);
  EXPECT_EQ(link.target.lost, 1);
  EXPECT_EQ(device.commandLog().size(), 2u);  // the refused write never reached the device
}

// With nobody listening the thread tries about four times a second and sleeps in between in one
// wait (not in slices of a few milliseconds), and stopping it ends that wait at once.
TEST(LinkThread, PausesBetweenRefusedConnectsWithoutWakingUp) {
  sim::DeviceSimulator probe;
  ASSERT_TRUE(probe.start(0));
  const std::uint16_t port = probe.port();
  probe.stop();  // nothing listens there now
  Link link(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long before = contextSwitches("link-under-test");
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const long wakeUps = contextSwitches("link-under-test") - before;
  EXPECT_LE(wakeUps, 20) << "one pause per refused connect, about four a second";
  EXPECT_FALSE(link.client->connected());

  const auto start = std::chrono::steady_clock::now();
  link.thread->stop();
  link.thread->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

// Waits in real time without pumping the window thread's events (the window takes nothing).
bool waitWithoutPumping(const std::function<bool()>& pred, int timeoutMs = 5000, int pollMs = 2) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return pred();
}

// A device that floods unasked frames: the thread posts no more than the window has room for,
// goes on as the window takes them, and ends at once when stopped while held back.
TEST(LinkThread, AFloodIsHeldBackUntilTheWindowTakesIt) {
  sim::SimConfig config;
  config.flood = true;
  sim::DeviceSimulator device(config);
  ASSERT_TRUE(device.start(0));
  Link link(device.port());
  ASSERT_TRUE(waitWithoutPumping([&] { return link.client->connected(); }));
  ASSERT_TRUE(link.send(wire::kCmdProbe));  // the flood starts behind its answer
  constexpr auto limit = TReThread::kPayloadsInFlight;
  ASSERT_TRUE(waitWithoutPumping([&] { return link.thread->framesDelivered() >= limit; }));
  // Unbounded, the thread would post thousands more meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(link.thread->framesDelivered(), limit);
  EXPECT_EQ(link.thread->payloadsInFlight(), limit);

  ASSERT_TRUE(pumpUntil([&] { return link.thread->framesDelivered() >= 20 * limit; }));
  EXPECT_EQ(link.target.states, std::vector<std::int32_t>{wire::kRecSoftware});

  // Once held back, it waits until half of what is out has been taken.
  std::uint64_t seen = 0;
  ASSERT_TRUE(waitWithoutPumping(
      [&] {
        const auto now = link.thread->framesDelivered();
        return std::exchange(seen, now) == now && link.thread->payloadsInFlight() > limit / 2;
      },
      5000, 50));
  const auto start = std::chrono::steady_clock::now();
  link.thread->stop();
  link.thread->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  QCoreApplication::processEvents();
  EXPECT_EQ(link.thread->payloadsInFlight(), 0u);
}

// One stray byte before a short answer makes an in-range length word (0x0810) that swallows the
// answers behind it. The thread says a frame is open; dropping that connection (as the window
// does after a time-out) leaves nothing of it for the next one.
TEST(LinkThread, AStrayByteLeavesAFrameOpenUntilTheConnectionIsDropped) {
  sim::DeviceSimulator device;
  ASSERT_TRUE(device.start(0));
  Link link(device.port());
  ASSERT_TRUE(pumpUntil([&] { return link.client->connected(); }));
  EXPECT_FALSE(link.thread->midFrame());
  auto c = device.config();
  c.garbageOnce = {0x10};
  device.setConfig(c);
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(link.send(wire::kCmdIdentify));
  ASSERT_TRUE(
      pumpUntil([&] { return device.stats().answerWrites == 2 && link.thread->midFrame(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(link.target.states.empty());
  EXPECT_EQ(link.target.identifications, 0);

  const std::uint64_t first = link.client->connection();
  link.client->disconnect(first);
  ASSERT_TRUE(pumpUntil([&] { return link.connects.load() == 2 && link.client->connected(); }));
  EXPECT_FALSE(link.thread->midFrame());
  link.client->disconnect(first);  // gone already: the new connection stays
  EXPECT_TRUE(link.client->connected());
  ASSERT_TRUE(link.send(wire::kCmdProbe));
  ASSERT_TRUE(pumpUntil([&] { return !link.target.states.empty(); }));
  EXPECT_EQ(link.target.states, std::vector<std::int32_t>{wire::kRecSoftware});
  EXPECT_EQ(link.target.lost, 0);  // dropped on purpose: no operation is told
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
