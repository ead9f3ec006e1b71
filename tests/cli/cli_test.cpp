// Each command in-process against the simulator: results on standard output, messages on
// standard error, the files it writes, and its exit status.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <deque>

#include "DeviceSimulator.h"
#include "Recordings.h"
#include "cli/CommandLine.h"
#include "cli/CommandRunner.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "display/DevicePixelColor.h"
#include "link/Wire.h"

namespace {

class ScriptedConsole : public Console {
 public:
  QStringList outLines, errLines, asked;
  bool terminal = false;
  std::deque<bool> answers;
  void out(const QString& line) override { outLines << line; }
  void err(const QString& line) override { errLines << line; }
  bool canAsk() const override { return terminal; }
  bool ask(const QString& question) override {
    asked << question;
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool showsProgress() const override { return false; }
  void progress(const QString&) override {}
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(sim.start());
  }
  // Runs "viv71 --device 127.0.0.1:PORT WORDS…" in-process.
  int run(const QStringList& words) {
    const ParsedCommand parsed = parseCommand(words);
    if (!parsed.command) {
      console.errLines << parsed.err;
      return parsed.exitStatus;
    }
    Options options;
    options.link.host = "127.0.0.1";
    options.link.port = sim.port();
    options.connectTimeoutSeconds = 2;
    return runCommand(options, *parsed.command, console);
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  // A path as the command line prints it: with the system's separators.
  QString shown(const QString& name) const { return QDir::toNativeSeparators(path(name)); }
  std::size_t commands(std::uint8_t first) const {
    std::size_t n = 0;
    for (const auto& c : sim.commandLog()) n += !c.empty() && c[0] == first;
    return n;
  }

  QTemporaryDir dir;
  sim::DeviceSimulator sim;
  ScriptedConsole console;
};

QRgb expectedPixel(int x, int y) {
  const auto rgb = display::devicePixelRgb(sim::testPicturePixel(x, y));
  return qRgb(rgb.r, rgb.g, rgb.b);
}

TEST_F(CommandTest, InfoPrintsTheIdentification) {
  EXPECT_EQ(run({"info"}), 0);
  EXPECT_EQ(console.outLines, QStringList{"LAN V03; ZAQ0010 V109"});
  EXPECT_TRUE(console.errLines.isEmpty());
}

TEST_F(CommandTest, ScreenshotHoldsExactlyTheAreaInEitherFormat) {
  for (const char* name : {"shot.png", "shot.BMP"}) {
    ASSERT_EQ(run({"screenshot", "--area", "30,40,17,9", path(name)}), 0) << name;
    const QImage picture(path(name));
    ASSERT_EQ(picture.size(), QSize(17, 9)) << name;
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 17; ++x) {
        ASSERT_EQ(picture.pixel(x, y), expectedPixel(30 + x, 40 + y)) << name << x << "," << y;
      }
    }
  }
  QFile file(path("shot.BMP"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(2), QByteArray("BM"));
}

TEST_F(CommandTest, RecordingsAreListedOnePerLine) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  config.recordings[0].name = {'A', '\t', 'B', '\n', 'C'};
  sim.setConfig(config);
  EXPECT_EQ(run({"recordings"}), 0);
  EXPECT_EQ(console.outLines,
            (QStringList{"0\taudio\tA B C", "1\taudio\tMessung_02", "2\tscreen\tScreenS",
                         QString::fromUtf8("3\taudio\tÜberprüfung €")}));
}

TEST_F(CommandTest, CopyAllWritesEachKindUnderItsName) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  sim.setConfig(config);
  EXPECT_EQ(run({"copy", "--to", dir.path(), "--all"}), 0)
      << console.errLines.join('\n').toStdString();
  EXPECT_EQ(console.outLines, (QStringList{shown("File0.WAV"), shown("File1.WAV"),
                                           shown("File2.png"), shown("File3.WAV")}));
  const QImage screen(path("File2.png"));
  ASSERT_EQ(screen.size(), QSize(800, 480));
  for (const QPoint p : {QPoint(0, 0), QPoint(799, 479), QPoint(123, 321), QPoint(400, 7)}) {
    EXPECT_EQ(screen.pixel(p), expectedPixel(p.x(), p.y())) << p.x() << "," << p.y();
  }
  QFile wav(path("File0.WAV"));
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  EXPECT_TRUE(wav.read(4) == "RIFF");

  console.outLines.clear();
  EXPECT_EQ(run({"copy", "--raw", "--to", dir.path(), "2", "0"}), 0);
  EXPECT_EQ(console.outLines, (QStringList{shown("File2.HEX"), shown("File0.HEX")}));
  QFile hex(path("File0.HEX"));
  ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
  const auto& data = config.recordings[0].data;
  EXPECT_EQ(hex.readAll(), QByteArray(reinterpret_cast<const char*>(data.data()),
                                      static_cast<qsizetype>(data.size())));
}

TEST_F(CommandTest, ALostLinkDuringCopyAllKeepsWhatWasCopiedAndLeavesNoPartialFile) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  sim.setConfig(config);
  // The list takes five requests (four entries and the end); the copy of row 0 its header and
  // data requests: the drop comes midway through row 1.
  const auto setDrop = [&] {
    sim::SimConfig c = sim.config();
    c.recorderDropAt = 3;
    sim.setConfig(c);
  };
  ASSERT_EQ(run({"copy", "--to", dir.path(), "0"}), 0);
  setDrop();
  console.outLines.clear();
  EXPECT_EQ(run({"copy", "--to", dir.path(), "1", "3"}), 1);
  EXPECT_TRUE(QFile::exists(path("File0.WAV")));
  EXPECT_FALSE(QFile::exists(path("File1.WAV")));
  EXPECT_FALSE(QFile::exists(path("File3.WAV")));  // the run ends with the link
  EXPECT_EQ(console.errLines, QStringList{"Recording 1: Connection to the device lost!"});
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"File0.WAV"});
}

TEST_F(CommandTest, ARefusedRecordingDoesNotStopTheOthers) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  sim.setConfig(config);
  EXPECT_EQ(run({"copy", "--to", dir.path(), "7", "300", "1"}), 1);
  EXPECT_EQ(console.outLines, QStringList{shown("File1.WAV")});
  EXPECT_EQ(console.errLines,
            (QStringList{"Recording 7: No file to receive!",
                         "Recording 300: The device can copy only the first 256 recordings of its "
                         "list."}));
}

TEST_F(CommandTest, SlotsRoundTripThroughAMemoryFile) {
  ASSERT_EQ(run({"slots", "read", path("a.Mem")}), 0);
  QFile file(path("a.Mem"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray table = file.readAll();
  const auto device = sim::defaultSlotTable();
  ASSERT_EQ(table, QByteArray(reinterpret_cast<const char*>(device.data()),
                              static_cast<qsizetype>(device.size())));

  table[300] = 'X';
  QFile changed(path("b.Mem"));
  ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
  changed.write(table);
  changed.close();
  ASSERT_EQ(run({"slots", "write", path("b.Mem")}), 0);
  EXPECT_EQ(sim.slotTable().at(300), 'X');

  ASSERT_EQ(run({"slots", "clear", "--yes"}), 0);
  EXPECT_EQ(sim.slotTable(), std::vector<std::uint8_t>(wire::kSlotTableSize, 0));
}

TEST_F(CommandTest, QuestionsNeedATerminalOrYes) {
  // Without a terminal a question is refused and nothing is sent.
  EXPECT_EQ(run({"slots", "clear"}), 1);
  EXPECT_EQ(commands(wire::kCmdSlotWrite), 0u);
  EXPECT_EQ(console.errLines.value(0).toStdString(),
            "Wirklich alle Speicherplätze im ZAQ74 löschen?");
  EXPECT_TRUE(console.errLines.value(1).contains("--yes"));

  // On a terminal it is asked; No sends nothing, Yes goes ahead.
  console.terminal = true;
  console.answers = {false};
  EXPECT_EQ(run({"slots", "clear"}), 1);
  EXPECT_EQ(commands(wire::kCmdSlotWrite), 0u);
  console.answers = {true};
  EXPECT_EQ(run({"slots", "clear"}), 0);
  EXPECT_EQ(commands(wire::kCmdSlotWrite), wire::kSlotCount);
  EXPECT_EQ(console.asked.size(), 2);

  // A short memory file asks before its zeros are written.
  QFile shortFile(path("short.Mem"));
  ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
  shortFile.write(QByteArray(1000, 'x'));
  shortFile.close();
  console.terminal = false;
  sim.clearLog();
  EXPECT_EQ(run({"slots", "write", path("short.Mem")}), 1);
  EXPECT_EQ(commands(wire::kCmdSlotWrite), 0u);
  EXPECT_EQ(run({"slots", "write", "--yes", path("short.Mem")}), 0);
  EXPECT_EQ(commands(wire::kCmdSlotWrite), wire::kSlotCount);
}

TEST_F(CommandTest, FlashUploadsAfterTheStartButtonsChecks) {
  QByteArray image(5000, '\0');
  for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  const QString lan = path("LANDRV_V04.BIN");
  QFile file(lan);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(image);
  file.close();
  EXPECT_EQ(run({"flash", "--lan", lan}), 0) << console.errLines.join('\n').toStdString();
  EXPECT_EQ(sim.uploadKind(), 9);
  const auto uploaded = sim.uploadedFile();
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(uploaded.data()),
                       static_cast<qsizetype>(uploaded.size())),
            image);
  EXPECT_EQ(console.errLines, QStringList{"File transfer finished successfully!"});

  // The window's refusals, as texts on standard error.
  console.errLines.clear();
  EXPECT_EQ(run({"flash", lan}), 1);
  EXPECT_EQ(console.errLines, QStringList{"No  *.ZQP File!"});
  console.errLines.clear();
  EXPECT_EQ(run({"flash", path("missing.ZQP")}), 1);
  EXPECT_EQ(console.errLines, QStringList{"No connection or file available!"});
}

TEST_F(CommandTest, UsageErrors) {
  struct Case {
    QStringList words;
    const char* named;
  };
  const Case cases[] = {
      {{"screenshot", "x.jpg"}, "x.jpg"},
      {{"screenshot", "--area", "0,0,801,1", "x.png"}, "0,0,801,1"},
      {{"screenshot", "--area", "1,2,3", "x.png"}, "1,2,3"},
      {{"screenshot"}, "missing FILE"},
      {{"copy"}, "missing ROW"},
      {{"copy", "--all", "3"}, "not both"},
      {{"copy", "-1"}, "'1'"},
      {{"copy", "x"}, "'x'"},
      {{"slots"}, "read, write or clear"},
      {{"slots", "erase"}, "erase"},
      {{"info", "--bogus"}, "bogus"},
      {{"flash", "a", "b"}, "'b'"},
  };
  for (const Case& c : cases) {
    console.errLines.clear();
    EXPECT_EQ(run(c.words), 2) << c.words.join(' ').toStdString();
    ASSERT_EQ(console.errLines.size(), 1);
    EXPECT_TRUE(console.errLines[0].contains(QLatin1String(c.named)))
        << c.words.join(' ').toStdString() << ": " << console.errLines[0].toStdString();
  }
  EXPECT_EQ(sim.stats().connections, 0u);
}

TEST_F(CommandTest, NoDeviceIsStatusThreeWithinTheTimeOut) {
  sim.stop();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(run({"info"}), 3);
  EXPECT_GE(clock.elapsed(), 1900);
  EXPECT_LT(clock.elapsed(), 3500);
  ASSERT_EQ(console.errLines.size(), 1);
  EXPECT_TRUE(console.errLines[0].contains(QStringLiteral("127.0.0.1:%1").arg(sim.port())));
}

}  // namespace
