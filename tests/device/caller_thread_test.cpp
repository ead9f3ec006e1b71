// The session on the caller's thread (the command line's): each operation runs to its end within
// run(), progress is heard while it runs, and a cancel or a time-out can only come from another
// thread (or a signal handler) meanwhile.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

#include "DeviceFixture.h"
#include "device/Synchronisation.h"
#include "device/UploadOperation.h"

namespace {

using devicetest::DeviceTest;
using devicetest::waitFor;
using Bytes = std::vector<std::uint8_t>;
constexpr auto kCaller = DeviceSession::Placement::CallerThread;

QByteArray file(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 8) * 13 + 1);
  return bytes;
}

TEST_F(DeviceTest, OnTheCallersThreadAnOperationRunsWithinRunAndReportsAsItGoes) {
  sim::SimConfig config;
  config.latencyUs = 1000;  // 235 blocks: the upload lasts over two report intervals
  DeviceSession& s = connect(config, kCaller);
  const QByteArray bytes = file(60000);
  auto& upload = operation<UploadOperation>(firmware::UploadKind::Lan, bytes, "LANDRV_V03.BIN");
  std::vector<qint64> reported;
  int commandsAtFirstReport = -1;
  bool endHeard = false;
  QObject::connect(&upload, &DeviceOperation::progressed, &upload, [&](const Progress& p) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    EXPECT_FALSE(endHeard);
    if (reported.empty()) commandsAtFirstReport = static_cast<int>(sim.commandCount());
    reported.push_back(p.done);
  });
  QObject::connect(&upload, &DeviceOperation::finished, &upload, [&] { endHeard = true; });
  const Outcome outcome = s.run(upload);
  EXPECT_TRUE(endHeard);  // heard before run() returned, not left to the event loop
  EXPECT_EQ(outcome.ending, Outcome::Ending::Done);
  EXPECT_EQ(sim.uploadedFile(), Bytes(bytes.begin(), bytes.end()));
  // Heard while the upload went on, not queued until its end.
  ASSERT_GE(reported.size(), 2u);
  EXPECT_LT(commandsAtFirstReport, 236);
  EXPECT_EQ(reported.back(), 235 * 256);
  EXPECT_FALSE(s.running());

  auto& sync = operation<Synchronisation>();
  EXPECT_TRUE(s.run(sync).success());
  EXPECT_EQ(sync.identificationText().toStdString(), "LAN V03; ZAQ0010 V109");
}

TEST_F(DeviceTest, OnTheCallersThreadACancelOrATimeOutFromAnotherThreadEndsTheWait) {
  struct Case {
    const char* name;
    bool cancel;
    Outcome::Ending ending;
    const char* text;
  };
  for (const Case c :
       {Case{"cancel", true, Outcome::Ending::Cancelled, ""},
        Case{"time-out", false, Outcome::Ending::TimedOut, "Timeout: Device doesn't respond!"}}) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.silent = true;
    DeviceSession& s = connect(config, kCaller);
    auto& sync = operation<Synchronisation>();
    std::atomic<bool> asked{false};
    // The simulator's thread hears the probe; the caller's thread is in the wait by then.
    sim.setCommandListener([&](const Bytes&) {
      QThread::msleep(50);
      asked = true;
      c.cancel ? sync.cancel() : sync.timeOutNow();
    });
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = s.run(sync);
    sim.setCommandListener(nullptr);
    EXPECT_TRUE(asked.load());
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(outcome.text.toStdString(), c.text);

    config.silent = false;
    sim.setConfig(config);
    auto& again = operation<Synchronisation>();
    EXPECT_TRUE(s.run(again).success());
  }
}

TEST_F(DeviceTest, OnTheCallersThreadALostLinkEndsTheOperationAndTheEventLoopReconnects) {
  DeviceSession& s = connect({}, kCaller);
  QSignalSpy link(&s, &DeviceSession::linkChanged);
  std::atomic<int> commands{0};
  sim.setCommandListener([&](const Bytes&) {
    if (++commands == 4) sim.dropConnection();
  });
  auto& upload =
      operation<UploadOperation>(firmware::UploadKind::Lan, file(3000), "LANDRV_V03.BIN");
  const Outcome outcome = s.run(upload);
  sim.setCommandListener(nullptr);
  EXPECT_EQ(outcome.ending, Outcome::Ending::LinkLost);
  EXPECT_EQ(outcome.text.toStdString(), "Connection to the device lost!");
  ASSERT_FALSE(link.isEmpty());  // the lost link was told before run() returned
  EXPECT_FALSE(link.first().at(0).toBool());
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  auto& sync = operation<Synchronisation>();
  EXPECT_TRUE(s.run(sync).success());

  QElapsedTimer clock;
  clock.start();
  session.reset();  // no thread to end: the socket closes at once
  EXPECT_LT(clock.elapsed(), 100);
}

}  // namespace
