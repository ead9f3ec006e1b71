// The real program ended by a signal in the middle of each kind of command: it cancels the
// operation, leaves no file (not even a temporary one), says what state the device was left in,
// and exits with 128 + the signal's number.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "DeviceSimulator.h"
#include "ProgramRun.h"
#include "Recordings.h"

namespace {

struct SignalCase {
  const char* name;
  QStringList words;  // the command; inputs are in the parent of the working folder
  int signal;
  const char* says;  // a part of standard error ("": nothing in particular)
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, EndsTheOperationAndLeavesNoFile) {
  const SignalCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
  const QString out = dir.filePath("out");
  QFile lan(dir.filePath("LANDRV_V04.BIN"));
  ASSERT_TRUE(lan.open(QIODevice::WriteOnly) && lan.write(QByteArray(60000, 'x')) == 60000);
  lan.close();
  QFile memory(dir.filePath("slots.Mem"));
  ASSERT_TRUE(memory.open(QIODevice::WriteOnly) && memory.write(QByteArray(16128, 'm')) == 16128);
  memory.close();

  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  config.recorderEndless = true;
  config.latencyUs = 20000;  // every command kind lasts a second or more
  sim::DeviceSimulator sim(config);
  ASSERT_TRUE(sim.start());
  QProcess p;
  p.setProcessEnvironment(headless());
  p.setWorkingDirectory(out);
  QStringList args = {"--device", QStringLiteral("127.0.0.1:%1").arg(sim.port())};
  for (const QString& word : c.words) args << QString(word).replace("DIR", dir.path());
  p.start(QStringLiteral(VIV71_PROGRAM), args);
  ASSERT_TRUE(p.waitForStarted());
  // Well under way: past the synchronisation (two commands) and a few of its own.
  for (int i = 0; i < 500 && sim.commandCount() < 8; ++i) QThread::msleep(5);
  ASSERT_GE(sim.commandCount(), 8u);
  ::kill(static_cast<pid_t>(p.processId()), c.signal);
  ASSERT_TRUE(p.waitForFinished(3000));
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(p.exitCode(), 128 + c.signal) << err.toStdString();
  EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, SignalTest,
    ::testing::Values(
        SignalCase{"copyTerm", {"copy", "0"}, SIGTERM, ""},
        SignalCase{"copyHangUp", {"copy", "--raw", "1"}, SIGHUP, ""},
        SignalCase{"screenshot", {"screenshot", "s.png"}, SIGINT, ""},
        SignalCase{"slotsRead", {"slots", "read", "s.Mem"}, SIGINT, ""},
        SignalCase{"flash",
                   {"flash", "--lan", "DIR/LANDRV_V04.BIN"},
                   SIGINT,
                   "The upload was interrupted: the device may have no working software; flash it "
                   "again"},
        SignalCase{"slotsWrite", {"slots", "write", "DIR/slots.Mem"}, SIGINT, "Stopped at slot "},
        SignalCase{"slotsClear", {"slots", "clear", "--yes"}, SIGTERM, "were cleared."}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
