// The real program as a process: no display needed, exit statuses, what goes to standard output
// and standard error, and Ctrl-C.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "DeviceSimulator.h"
#include "ProgramRun.h"
#include "Recordings.h"

#ifdef _WIN32
// Another process gets a Ctrl-C only through a console it shares with the sender, and the test
// runner has none under Wine. tests/windows/packages.sh interrupts the Windows program from
// outside instead (Wine passes SIGINT on to it as Ctrl-C).
constexpr bool kCanInterrupt = false;
// Lets the Ctrl-C test compile here; kCanInterrupt makes that test skip before it gets this far.
bool interrupt(qint64) { return false; }
#else
#include <signal.h>
constexpr bool kCanInterrupt = true;
bool interrupt(qint64 pid) { return ::kill(static_cast<pid_t>(pid), SIGINT) == 0; }
#endif

namespace {

// The simulator runs inside the test process and the program connects to it over loopback, so a
// test can change the device's behaviour and read its counters while the program runs.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    sim::SimConfig config;
    config.recordings = sim::demoRecordings();
    sim.setConfig(config);
    ASSERT_TRUE(sim.start());
    // Built only after start(), when the simulator listens and its port is known.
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
  // Compares the first three rows only; the fourth name has letters beyond ASCII, and runProgram()
  // decodes output with the local encoding.
  EXPECT_TRUE(
      list.out.startsWith("0\taudio\tMessung_01\n1\taudio\tMessung_02\n2\tscreen\tScreenS\n"))
      << list.out.toStdString();

  // The relative name is resolved in the working directory passed last, and is printed back just
  // as it was given.
  const ProgramRun shot =
      runProgram({"--device", device, "screenshot", "--area", "0,0,8,4", "s.png"}, dir.path());
  EXPECT_EQ(shot.status, 0) << shot.err.toStdString();
  EXPECT_EQ(shot.out, "s.png\n");
  // An image that cannot be loaded has size 0 by 0, so this also proves that the file exists and
  // is readable.
  EXPECT_EQ(QImage(dir.filePath("s.png")).size(), QSize(8, 4));
}

TEST_F(ProgramTest, CopyNamesItsFilesAsTheyWereAskedFor) {
  const ProgramRun here = runProgram({"--device", device, "copy", "0"}, dir.path());
  EXPECT_EQ(here.status, 0) << here.err.toStdString();
  EXPECT_EQ(here.out, "File0.WAV\n");
  const ProgramRun there =
      runProgram({"--device", device, "copy", "--to", "day1", "--mkdir", "0"}, dir.path());
  EXPECT_EQ(there.status, 0) << there.err.toStdString();
  // The printed path stays relative, but its separators become the system's own.
  EXPECT_EQ(there.out, QDir::toNativeSeparators("day1/File0.WAV") + "\n");
  EXPECT_TRUE(QFile::exists(dir.filePath("day1/File0.WAV")));
}

// The README's examples show what the simulator answers.
TEST_F(ProgramTest, TheReadmeShowsWhatTheProgramPrints) {
  QFile readme(QStringLiteral(VIV71_README));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString text = QString::fromUtf8(readme.readAll());
  const ProgramRun info = runProgram({"--device", device, "info"});
  ASSERT_EQ(info.status, 0);
  // The blanks before # are part of the match: realigning the README's examples breaks this test
  // unless the strings here change too.
  EXPECT_TRUE(text.contains("viv71 info                                  # " + info.out.trimmed()))
      << info.out.toStdString();
  const ProgramRun json = runProgram({"--device", device, "info", "--json"});
  EXPECT_TRUE(text.contains("viv71 info --json                           # " + json.out.trimmed()))
      << json.out.toStdString();
  const ProgramRun list = runProgram({"--device", device, "recordings", "--json"});
  // Index 1 is the second line of the output; trimming drops the blanks around it but keeps a
  // trailing comma.
  const QString first = list.out.section('\n', 1, 1).trimmed();
  EXPECT_TRUE(text.contains("  # " + first + "\n")) << first.toStdString();
}

TEST_F(ProgramTest, ExitStatuses) {
  const ProgramRun usage = runProgram({"--device", device, "screenshot", "x.gif"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_TRUE(usage.err.contains("x.gif")) << usage.err.toStdString();

  const ProgramRun unknown = runProgram({"--device", device, "reboot"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.contains("reboot"));

  // The demo set has four recordings, so row 9 lies outside 0 to 3; the device answers, hence
  // status 1 and not 3.
  const ProgramRun failed = runProgram({"--device", device, "copy", "9"}, dir.path());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Recording 9: there is none; the device has 4 (rows 0 to 3).\n");

  // Starting a second simulator and stopping it yields a port that was free a moment ago and that
  // nobody should be listening on. The number is read before stop().
  sim::DeviceSimulator gone;
  ASSERT_TRUE(gone.start());
  const QString nobody = QStringLiteral("127.0.0.1:%1").arg(gone.port());
  gone.stop();
  const ProgramRun noDevice = runProgram({"--device", nobody, "--connect-timeout", "1", "info"});
  EXPECT_EQ(noDevice.status, 3);
  EXPECT_EQ(noDevice.out, "");
  EXPECT_TRUE(noDevice.err.contains(nobody)) << noDevice.err.toStdString();
}

TEST_F(ProgramTest, ExitStatusesOfWhatCannotGoOn) {
  // Standard output on a full disk: the result was not delivered.
  if (QFile::exists("/dev/full")) {
    // Linux fails each write to /dev/full as if the disk had no space left, so the command itself
    // works and only the delivery of its result fails.
    const ProgramRun full = runProgram({"--device", device, "info"}, QString(), "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("No space left on device")) << full.err.toStdString();
  }
#ifndef Q_OS_WIN
  // No command word and no display: the window cannot open. (Windows always has a desktop to
  // open it on: there the window opens and runs.)
  const ProgramRun window = runProgram({"--device", device});
  // headless() has removed the display variables from the program's environment, even when the
  // test runner has a desktop.
  EXPECT_EQ(window.status, 2);
  EXPECT_TRUE(window.err.contains("no display")) << window.err.toStdString();
#endif
  // A device that accepts the connection and stays silent is none, within --connect-timeout.
  sim::SimConfig config = sim.config();
  // Changes a copy of the current configuration, so the recordings from SetUp() stay.
  config.silent = true;
  sim.setConfig(config);
  QElapsedTimer clock;
  clock.start();
  const ProgramRun silent = runProgram({"--device", device, "--connect-timeout", "1", "info"});
  EXPECT_EQ(silent.status, 3);
  // Leaves 2 s beyond the one-second timeout for starting and ending the process, far below the 20
  // s after which runProgram() kills it.
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_TRUE(silent.err.contains("did not identify itself")) << silent.err.toStdString();
}

TEST_F(ProgramTest, HelpListsTheCommandsAndEachCommandsOptions) {
  const ProgramRun help = runProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"info", "screenshot", "recordings", "copy", "flash", "slots"}) {
    // The line break, the indent and the blank after the word match an entry in the list, not the
    // same word inside a sentence.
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
  // The recording never ends, so the copy cannot finish by itself before the signal arrives.
  config.recorderEndless = true;
  config.latencyUs = 200;
  sim.setConfig(config);
  // Started directly because runProgram() returns only once the program has ended, and the signal
  // has to come while it runs.
  QProcess p;
  p.setProcessEnvironment(headless());
  p.setWorkingDirectory(dir.path());
  p.start(QStringLiteral(VIV71_PROGRAM), {"--device", device, "copy", "0"});
  ASSERT_TRUE(p.waitForStarted());
  // Interrupted once the copy is well under way.
  for (int i = 0; i < 200 && sim.stats().recorderDataRecords < 20; ++i) QThread::msleep(10);
  // The loop above gives up after 200 waits of 10 ms, about 2 s; without this check a copy that
  // never got going would be interrupted too early to prove anything.
  ASSERT_GE(sim.stats().recorderDataRecords, 20u);
  ASSERT_TRUE(interrupt(p.processId()));
  ASSERT_TRUE(p.waitForFinished(3000));
  // A process killed by the signal itself would count as crashed; a normal exit shows that the
  // program handled Ctrl-C and ended on its own.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  // 128 plus 2, the number of SIGINT.
  EXPECT_EQ(p.exitCode(), 130);
  // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
