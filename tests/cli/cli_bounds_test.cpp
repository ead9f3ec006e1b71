// What a command does at the edges: input files it must not read whole, a device that never
// answers, output that cannot be written, --quiet, progress on a terminal, refused options, and
// the guard that lets a result file be saved whole after Ctrl-C.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <cstdlib>

#include "CommandFixture.h"
#include "cli/ProgressLine.h"
#include "link/Wire.h"

namespace {

// A suite of its own: the fixture is this file's.
class CommandEdgeTest : public CommandTest {};

QByteArray pattern(int n) {
  QByteArray bytes(n, '\0');
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

TEST_F(CommandEdgeTest, InputThatIsNoRegularFileIsRefusedUnread) {
  const QString folder = path("folder.Mem");
  ASSERT_TRUE(QDir().mkpath(folder));
  QStringList inputs = {folder};
  // A device node that never ends: read whole, it would fill the memory.
  if (QFileInfo::exists(QStringLiteral("/dev/zero"))) inputs << QStringLiteral("/dev/zero");
  for (const QString& input : inputs) {
    for (const QStringList& words :
         {QStringList{"slots", "write", "--yes", input}, QStringList{"flash", "--lan", input}}) {
      SCOPED_TRACE(words.join(' ').toStdString());
      console.errLines.clear();
      EXPECT_EQ(run(words), 1);
      ASSERT_EQ(console.errLines.size(), 1);
      EXPECT_TRUE(console.errLines[0].contains("it is not a regular file"))
          << console.errLines[0].toStdString();
    }
  }
  EXPECT_EQ(commands(wire::kCmdSlotWrite), 0u);
  EXPECT_EQ(sim.uploadKind(), 0);
}

TEST_F(CommandEdgeTest, AMemoryFileLargerThanTheTableGivesItsFirst16128Bytes) {
  const QByteArray bytes = pattern(static_cast<int>(wire::kSlotTableSize) + 5000);
  EXPECT_EQ(run({"slots", "write", writeFile("big.Mem", bytes)}), 0);
  const auto table = sim.slotTable();
  EXPECT_EQ(
      QByteArray(reinterpret_cast<const char*>(table.data()), static_cast<qsizetype>(table.size())),
      bytes.left(static_cast<qsizetype>(wire::kSlotTableSize)));
}

// Status 3 names a device that never identified itself within --connect-timeout, whether it
// stays silent after accepting the connection or closes it.
TEST_F(CommandEdgeTest, ADeviceThatNeverIdentifiesItselfIsNoDevice) {
  struct Case {
    const char* name;
    bool silent;
    bool drops;
  };
  for (const Case c : {Case{"silent", true, false}, Case{"closes", false, true}}) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.silent = c.silent;
    config.dropOnNextCommand = c.drops;
    config.dropNextCommands = c.drops ? 1000 : 0;
    sim.setConfig(config);
    console.errLines.clear();
    connectTimeoutSeconds = 1;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(run({"recordings"}), 3);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 2500);
    ASSERT_EQ(console.errLines.size(), 1);
    EXPECT_TRUE(console.errLines[0].startsWith(
        QStringLiteral("No device answered at 127.0.0.1:%1 within 1 s").arg(sim.port())))
        << console.errLines[0].toStdString();
    EXPECT_TRUE(console.errLines[0].contains("did not identify itself"));
    EXPECT_TRUE(console.outLines.isEmpty());
  }
}

TEST_F(CommandEdgeTest, AResultThatCannotBeWrittenIsAFailure) {
  setRecordings();
  console.outFails = true;
  for (const QStringList& words : {QStringList{"info"}, QStringList{"recordings"},
                                   QStringList{"copy", "--to", dir.path(), "0"},
                                   QStringList{"slots", "read", path("a.Mem")}}) {
    SCOPED_TRACE(words.join(' ').toStdString());
    console.errLines.clear();
    EXPECT_EQ(run(words), 1);
    EXPECT_EQ(console.errLines, QStringList{"The result could not be written to standard output: "
                                            "No space left on device"});
  }
}

TEST_F(CommandEdgeTest, CopyFailsWhereItCannotWrite) {
  setRecordings();
  // A folder where the screen recording's picture goes, and a file where the folder should be.
  ASSERT_TRUE(QDir().mkpath(path("File2.png")));
  EXPECT_EQ(run({"copy", "--to", dir.path(), "2", "0"}), 1);
  EXPECT_EQ(console.outLines, QStringList{shown("File0.WAV")});  // one failure stops no other
  ASSERT_EQ(console.errLines.size(), 1);
  EXPECT_TRUE(console.errLines[0].contains("File2.png")) << console.errLines[0].toStdString();

  const QString file = writeFile("plain", "x");
  console.errLines.clear();
  EXPECT_EQ(run({"copy", "--to", file, "0"}), 1);
  EXPECT_EQ(
      console.errLines,
      QStringList{
          QStringLiteral("\"%1\" is a file, not a folder.").arg(QDir::toNativeSeparators(file))});
}

// --quiet leaves only results and errors: no success message, no progress, whatever the
// command.
TEST_F(CommandEdgeTest, QuietPrintsNoSuccessMessageAndNoProgress) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  config.latencyUs = 1000;  // long enough for progress reports
  sim.setConfig(config);
  const QString memory = path("slots.Mem");
  const QString lan = writeFile("LANDRV_V04.BIN", pattern(60000));
  console.progressShown = true;
  for (const bool quietRun : {false, true}) {
    quiet = quietRun;
    QStringList messages;
    for (const QStringList& words :
         {QStringList{"info"}, QStringList{"screenshot", path("s.png")}, QStringList{"recordings"},
          QStringList{"copy", "--to", dir.path(), "0", "2"}, QStringList{"flash", "--lan", lan},
          QStringList{"slots", "read", memory}, QStringList{"slots", "write", memory},
          QStringList{"slots", "clear", "--yes"}}) {
      SCOPED_TRACE(words.join(' ').toStdString());
      console.errLines.clear();
      console.progressLines.clear();
      ASSERT_EQ(run(words), 0) << console.errLines.join('\n').toStdString();
      if (quietRun) {
        EXPECT_EQ(console.errLines, QStringList());
        EXPECT_EQ(console.progressLines, QStringList());
      }
      messages << console.errLines;
    }
    // Without --quiet there is something to suppress.
    if (!quietRun) {
      EXPECT_EQ(messages,
                (QStringList{"File transfer finished successfully!",
                             QStringLiteral("The memory slots were written into the ZAQ74 from "
                                            "\"%1\".")
                                 .arg(QDir::toNativeSeparators(memory)),
                             "All memory slots in the ZAQ74 were cleared."}));
    }
  }
}

TEST_F(CommandEdgeTest, ProgressOnATerminalCountsUpToTheTotal) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  config.latencyUs = 1000;
  sim.setConfig(config);
  console.progressShown = true;
  ASSERT_EQ(run({"copy", "--to", dir.path(), "0"}), 0);
  ASSERT_FALSE(console.progressLines.isEmpty());
  // A report midway shows a share between 0 and 100 %.
  bool midway = false;
  static const QRegularExpression share(QStringLiteral("(\\d+)%"));
  for (const QString& line : console.progressLines) {
    const int percent = share.match(line).captured(1).toInt();
    midway = midway || (percent > 0 && percent < 100);
  }
  EXPECT_TRUE(midway) << console.progressLines.join('\n').toStdString();
}

TEST(ProgressLine, ShowsTheShareAndBytesWithinTheTotal) {
  struct Case {
    Progress progress;
    ProgressView view;
    QString line;
  };
  const Case cases[] = {
      {{1, 3, -1, QString(), {}}, {256, false, true}, " 33%  256 B of 768 B"},
      {{99, 100, -1, "Copying", {}}, {1, false, true}, "Copying   99%  99 B of 100 B"},
      {{99, 100, -1, "Copying", {}}, {1, false, false}, " 99%  99 B of 100 B"},
      // The upload's own figure runs past the file (the last block counts whole, busy answers
      // on top): the bar says how much went out.
      {{5120, 5000, 100, "Bytes sent:", {}},
       {1, true, true},
       "Bytes sent:  100%  4.9 KiB of 4.9 KiB"},
      {{7, 5000, 0, "Clearing memory:", {}},
       {1, true, true},
       "Clearing memory:    0%  0 B of 4.9 KiB"},
      {{3000, 2048, -1, QString(), {}}, {1, false, true}, "100%  2.0 KiB of 2.0 KiB"},
      {{4, 0, -1, "Listing", {}}, {0, false, true}, "Listing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressLine(c.progress, c.view, 0).toStdString(), c.line.toStdString());
  }
  // The rate and the time left once it has run a while.
  EXPECT_EQ(progressLine({512, 1024, -1, QString(), {}}, {1024, false, true}, 2),
            " 50%  512.0 KiB of 1.0 MiB  256.0 KiB/s  0:02 left");
}

TEST(GlobalOptions, RefusedAtOnceAsUsageErrors) {
  for (const QStringList& args :
       {QStringList{"--connect-timeout", "0"}, QStringList{"--connect-timeout", "3601"},
        QStringList{"--connect-timeout", "-1"}, QStringList{"--connect-timeout", "1e3"},
        QStringList{"--device", "a:b:c:d"}, QStringList{"--device", "1::2::3"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const ParsedCommandLine parsed =
        parseCommandLine(QStringList{"viv71"} + args + QStringList{"info"});
    ASSERT_TRUE(parsed.exitStatus.has_value());
    EXPECT_EQ(*parsed.exitStatus, 2);
    EXPECT_TRUE(parsed.err.contains(args[1])) << parsed.err.toStdString();
  }
  EXPECT_EQ(parseCommandLine({"viv71", "--connect-timeout", "3600", "info"})
                .options.connectTimeoutSeconds,
            3600);
}

// A signal while a result file is saved waits for the save; without one running it ends the
// program at once, with 128 + the signal's number. Each case runs in a process of its own.
TEST(InterruptionDeathTest, ASaveInProgressHoldsTheSignalBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto signalled = [](int signal, bool saving) {
    interruption::install();
    {
      std::optional<interruption::SaveGuard> guard;
      if (saving) guard.emplace();
      std::raise(signal);
    }
    std::exit(interruption::happened() ? 40 + interruption::exitStatus() - 128 : 1);
  };
  EXPECT_EXIT(signalled(SIGTERM, true), ::testing::ExitedWithCode(40 + SIGTERM), "");
  EXPECT_EXIT(signalled(SIGTERM, false), ::testing::ExitedWithCode(143), "");
#ifndef Q_OS_WIN
  // On Windows Ctrl-C arrives as a console control event, not as a signal: raise() cannot send
  // it (the process-level test presses it).
  EXPECT_EXIT(signalled(SIGINT, true), ::testing::ExitedWithCode(40 + SIGINT), "");
  EXPECT_EXIT(signalled(SIGINT, false), ::testing::ExitedWithCode(130), "");
#endif
}

}  // namespace
