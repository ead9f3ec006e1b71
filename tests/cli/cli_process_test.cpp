// The real program as a process: no display needed, exit statuses, what goes to standard output
// and standard error, and Ctrl-C.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "DeviceSimulator.h"
#include "Recordings.h"

#ifdef _WIN32
// Another process gets a Ctrl-C only through a console it shares with the sender, and the test
// runner has none under Wine. tests/windows/packages.sh interrupts the Windows program from
// outside instead (Wine passes SIGINT on to it as Ctrl-C).
constexpr bool kCanInterrupt = false;
bool interrupt(qint64) { return false; }
#else
#include <signal.h>
constexpr bool kCanInterrupt = true;
bool interrupt(qint64 pid) { return ::kill(static_cast<pid_t>(pid), SIGINT) == 0; }
#endif

namespace {

struct ProgramRun {
  int status = -1;
  QString out, err;
};

// No display of any kind: a command must not need one.
QProcessEnvironment headless() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return env;
}

ProgramRun runProgram(const QStringList& args, const QString& folder = QString()) {
  QProcess p;
  p.setProcessEnvironment(headless());
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  p.start(QStringLiteral(VIV71_PROGRAM), args);
  ProgramRun r;
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    sim::SimConfig config;
    config.recordings = sim::demoRecordings();
    sim.setConfig(config);
    ASSERT_TRUE(sim.start());
    device = QStringLiteral("127.0.0.1:%1").arg(sim.port());
  }
  QTemporaryDir dir;
  sim::DeviceSimulator sim;
  QString device;
};

TEST_F(ProgramTest, ResultsGoToStandardOutputWithoutADisplay) {
  const ProgramRun info = runProgram({"--device", device, "info"});
  EXPECT_EQ(info.status, 0) << info.err.toStdString();
  EXPECT_EQ(info.out, "LAN V03; ZAQ0010 V109\n");
  EXPECT_EQ(info.err, "");

  const ProgramRun list = runProgram({"--device", device, "--quiet", "recordings"});
  EXPECT_EQ(list.status, 0);
  EXPECT_TRUE(
      list.out.startsWith("0\taudio\tMessung_01\n1\taudio\tMessung_02\n2\tscreen\tScreenS\n"))
      << list.out.toStdString();

  const ProgramRun shot =
      runProgram({"--device", device, "screenshot", "--area", "0,0,8,4", "s.png"}, dir.path());
  EXPECT_EQ(shot.status, 0) << shot.err.toStdString();
  EXPECT_EQ(shot.out, "s.png\n");
  EXPECT_EQ(QImage(dir.filePath("s.png")).size(), QSize(8, 4));
}

TEST_F(ProgramTest, ExitStatuses) {
  const ProgramRun usage = runProgram({"--device", device, "screenshot", "x.gif"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_TRUE(usage.err.contains("x.gif")) << usage.err.toStdString();

  const ProgramRun unknown = runProgram({"--device", device, "reboot"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.contains("reboot"));

  const ProgramRun failed = runProgram({"--device", device, "copy", "9"}, dir.path());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Recording 9: No file to receive!\n");

  sim::DeviceSimulator gone;
  ASSERT_TRUE(gone.start());
  const QString nobody = QStringLiteral("127.0.0.1:%1").arg(gone.port());
  gone.stop();
  const ProgramRun noDevice = runProgram({"--device", nobody, "--connect-timeout", "1", "info"});
  EXPECT_EQ(noDevice.status, 3);
  EXPECT_EQ(noDevice.out, "");
  EXPECT_TRUE(noDevice.err.contains(nobody)) << noDevice.err.toStdString();
}

TEST_F(ProgramTest, HelpListsTheCommandsAndEachCommandsOptions) {
  const ProgramRun help = runProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"info", "screenshot", "recordings", "copy", "flash", "slots"}) {
    EXPECT_TRUE(help.out.contains(QStringLiteral("\n  %1 ").arg(word))) << word;
  }
  const ProgramRun copy = runProgram({"copy", "--help"});
  EXPECT_EQ(copy.status, 0);
  for (const char* option : {"--raw", "--to <DIR>", "--all"}) {
    EXPECT_TRUE(copy.out.contains(option)) << option;
  }
}

TEST_F(ProgramTest, CtrlCEndsACopyWithoutAPartialFile) {
  if (!kCanInterrupt) GTEST_SKIP() << "no Ctrl-C from one process to another without a console";
  sim::SimConfig config = sim.config();
  config.recorderEndless = true;
  config.latencyUs = 200;
  sim.setConfig(config);
  QProcess p;
  p.setProcessEnvironment(headless());
  p.setWorkingDirectory(dir.path());
  p.start(QStringLiteral(VIV71_PROGRAM), {"--device", device, "copy", "0"});
  ASSERT_TRUE(p.waitForStarted());
  // Interrupted once the copy is well under way.
  for (int i = 0; i < 200 && sim.stats().recorderDataRecords < 20; ++i) QThread::msleep(10);
  ASSERT_GE(sim.stats().recorderDataRecords, 20u);
  ASSERT_TRUE(interrupt(p.processId()));
  ASSERT_TRUE(p.waitForFinished(3000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 130);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
