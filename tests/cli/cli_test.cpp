// Each command in-process against the simulator: results on standard output, messages on
// standard error, the files it writes, and its exit status.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <deque>

#include "CommandFixture.h"
#include "DeviceSimulator.h"
#include "Recordings.h"
#include "cli/CommandLine.h"
#include "cli/CommandRunner.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "display/DevicePixelColor.h"
#include "link/Wire.h"

namespace {

// The expected colour goes through display::devicePixelRgb itself, so comparisons with it check
// where a pixel ends up and that its value arrived, not the colour conversion on its own.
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
  // The area is x, y, width, height: picture pixel (0,0) is screen pixel (30,40) and the last one,
  // (16,8), is (46,48). The upper-case extension checks that the format is chosen regardless of
  // case.
  for (const char* name : {"shot.png", "shot.BMP"}) {
    ASSERT_EQ(run({"screenshot", "--area", "30,40,17,9", path(name)}), 0) << name;
    const QImage picture(path(name));
    // A file that did not load gives an empty image, so this has to stop the test before pixels
    // are read from it.
    ASSERT_EQ(picture.size(), QSize(17, 9)) << name;
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 17; ++x) {
        ASSERT_EQ(picture.pixel(x, y), expectedPixel(30 + x, 40 + y)) << name << x << "," << y;
      }
    }
  }
  // QImage can recognise a format by content, so loading alone would not prove that the .BMP name
  // really produced a BMP; its two signature bytes do.
  QFile file(path("shot.BMP"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(2), QByteArray("BM"));
}

TEST_F(CommandTest, RecordingsAreListedOnePerLineWithControlCharactersShown) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  // Tab and line feed would break the line's fields; ESC ] 0 ; … BEL sets a terminal's title,
  // ESC [ 2 J clears it; DEL and the C1 control 0x9D (Windows-1252 leaves it undefined).
  config.recordings[0].name = {'A', '\t', 'B', '\n', 'C'};
  // The name mixes ESC, BEL, DEL and a C1 control with printable characters, so the test sees that
  // only the controls are replaced and the text between them stays.
  config.recordings[1].name = {0x1b, ']', '0', ';', 'T', 0x07, 0x1b, '[', '2', 'J', 0x7f, 0x9d};
  sim.setConfig(config);
  EXPECT_EQ(run({"recordings"}), 0);
  // The doubled backslashes are literal text: a tab inside a name comes out as the four characters
  // \x09, so the real tabs on a line are just the two that separate row, kind and name. Rows 2 and
  // 3 keep their demo names, the last showing that non-ASCII letters are not escaped.
  EXPECT_EQ(console.outLines,
            (QStringList{"0\taudio\tA\\x09B\\x0AC", "1\taudio\t\\x1B]0;T\\x07\\x1B[2J\\x7F\\u009D",
                         "2\tscreen\tScreenS", QString::fromUtf8("3\taudio\tÜberprüfung €")}));
}

TEST_F(CommandTest, CopyAllWritesEachKindUnderItsName) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  sim.setConfig(config);
  EXPECT_EQ(run({"copy", "--to", dir.path(), "--all"}), 0)
      << console.errLines.join('\n').toStdString();
  // The number in a file name is the recording's row, and the extension follows its kind: WAV for
  // audio, png for a screen.
  EXPECT_EQ(console.outLines, (QStringList{shown("File0.WAV"), shown("File1.WAV"),
                                           shown("File2.png"), shown("File3.WAV")}));
  const QImage screen(path("File2.png"));
  ASSERT_EQ(screen.size(), QSize(800, 480));
  // The first and the last pixel would show a lost edge row or column; the two inner points have
  // unequal coordinates, so swapped axes would show as well.
  for (const QPoint p : {QPoint(0, 0), QPoint(799, 479), QPoint(123, 321), QPoint(400, 7)}) {
    EXPECT_EQ(screen.pixel(p), expectedPixel(p.x(), p.y())) << p.x() << "," << p.y();
  }
  QFile wav(path("File0.WAV"));
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  EXPECT_TRUE(wav.read(4) == "RIFF");

  console.outLines.clear();
  // The rows are given out of order on purpose: the files are reported in the order of the command
  // line, not of the device's list.
  EXPECT_EQ(run({"copy", "--raw", "--to", dir.path(), "2", "0"}), 0);
  EXPECT_EQ(console.outLines, (QStringList{shown("File2.HEX"), shown("File0.HEX")}));
  QFile hex(path("File0.HEX"));
  ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
  // With --raw the file holds the recording's bytes unchanged, despite the HEX extension; it is
  // not a text dump.
  const auto& data = config.recordings[0].data;
  EXPECT_EQ(hex.readAll(), QByteArray(reinterpret_cast<const char*>(data.data()),
                                      static_cast<qsizetype>(data.size())));
}

TEST_F(CommandTest, ALostLinkDuringCopyAllKeepsWhatWasCopiedAndLeavesNoPartialFile) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  sim.setConfig(config);
  // A copy lists the recordings first: four follow-up requests (three entries and the end), so
  // the fifth follow-up comes midway through row 1.
  const auto setDrop = [&] {
    sim::SimConfig c = sim.config();
    // The count starts at 0: follow-ups 0 to 3 belong to the list, so number 4 is the first one
    // the drop hits, inside the copy.
    c.recorderDropAt = 4;
    sim.setConfig(c);
  };
  // This copy runs before the drop is set, so File0.WAV comes from an earlier, complete run and
  // must survive the failure of the next one.
  ASSERT_EQ(run({"copy", "--to", dir.path(), "0"}), 0);
  setDrop();
  console.outLines.clear();
  EXPECT_EQ(run({"copy", "--to", dir.path(), "1", "3"}), 1);
  EXPECT_TRUE(QFile::exists(path("File0.WAV")));
  EXPECT_FALSE(QFile::exists(path("File1.WAV")));
  EXPECT_FALSE(QFile::exists(path("File3.WAV")));  // the run ends with the link
  // Exactly one message is expected: row 3 is never tried and gets no line of its own.
  EXPECT_EQ(console.errLines, QStringList{"Recording 1: Connection to the device lost!"});
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"File0.WAV"});
}

TEST_F(CommandTest, ARefusedRecordingDoesNotStopTheOthers) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  sim.setConfig(config);
  // Row 300 does not fit in a byte; it has to be refused as typed, not cut down to 300 - 256 = 44.
  // One refused row is enough for status 1, although row 1 is copied.
  EXPECT_EQ(run({"copy", "--to", dir.path(), "7", "300", "1"}), 1);
  EXPECT_EQ(console.outLines, QStringList{shown("File1.WAV")});
  EXPECT_EQ(console.errLines,
            (QStringList{"Recording 7: there is none; the device has 4 (rows 0 to 3).",
                         "Recording 300: there is none; the device has 4 (rows 0 to 3)."}));
  console.errLines.clear();
  // A default configuration has no recordings, and the message then leaves out the range of rows,
  // which would have no valid end.
  sim.setConfig({});
  EXPECT_EQ(run({"copy", "--to", dir.path(), "0"}), 1);
  EXPECT_EQ(console.errLines,
            QStringList{"Recording 0: there is none; the device has no recordings."});
}

// A screen recording that never ends is stopped at the screen's last column: a failure, no file.
TEST_F(CommandTest, AnEndlessScreenRecordingIsStopped) {
  sim::SimConfig config;
  config.recordings = {sim::makeScreenRecording("ScreenS", sim::testPictureColumns(), 0x20)};
  config.recordings[0].units = 0;
  config.recorderEndless = true;
  sim.setConfig(config);
  EXPECT_EQ(run({"copy", "--to", dir.path(), "0"}), 1);
  EXPECT_EQ(console.errLines,
            QStringList{"Recording 0: The screen recording is longer than the screen (800 columns "
                        "at most); the copy was stopped."});
  // Hidden files are listed too, so a temporary file left under a dot name would also fail the
  // test.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(CommandTest, SlotsRoundTripThroughAMemoryFile) {
  ASSERT_EQ(run({"slots", "read", path("a.Mem")}), 0);
  QFile file(path("a.Mem"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray table = file.readAll();
  const auto device = sim::defaultSlotTable();
  ASSERT_EQ(table, QByteArray(reinterpret_cast<const char*>(device.data()),
                              static_cast<qsizetype>(device.size())));

  // One byte that differs from the device's default table shows that the write below sent this
  // file's contents and not what the device already held.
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
  // The simulator's log of slot writes is what proves the refusal came before anything was sent;
  // the exit status alone would not.
  EXPECT_EQ(commands(wire::kCmdSlotWrite), 0u);
  EXPECT_EQ(console.errLines.value(0).toStdString(),
            "Wirklich alle Speicherplätze im ZAQ74 löschen?");
  EXPECT_TRUE(console.errLines.value(1).contains("--yes"));
  EXPECT_EQ(console.errLines.value(2), "Nothing was cleared.");

  // On a terminal it is asked; No sends nothing, Yes goes ahead.
  console.terminal = true;
  // Each question takes one prepared answer, so every run that asks needs its own.
  console.answers = {false};
  console.errLines.clear();
  EXPECT_EQ(run({"slots", "clear"}), 1);
  EXPECT_EQ(commands(wire::kCmdSlotWrite), 0u);
  EXPECT_EQ(console.errLines, QStringList{"Nothing was cleared."});  // says what was not done
  console.answers = {true};
  EXPECT_EQ(run({"slots", "clear"}), 0);
  // Clearing sends one write per slot, hence exactly kSlotCount commands.
  EXPECT_EQ(commands(wire::kCmdSlotWrite), wire::kSlotCount);
  // Two questions were asked, the No and the Yes; the first run, without a terminal, put its
  // question on standard error instead.
  EXPECT_EQ(console.asked.size(), 2);

  // A short memory file asks before its zeros are written.
  QFile shortFile(path("short.Mem"));
  ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
  shortFile.write(QByteArray(1000, 'x'));
  shortFile.close();
  console.terminal = false;
  // The log still holds the kSlotCount writes of the clear above; without this the count of 0
  // below would fail.
  sim.clearLog();
  EXPECT_EQ(run({"slots", "write", path("short.Mem")}), 1);
  EXPECT_EQ(commands(wire::kCmdSlotWrite), 0u);
  EXPECT_EQ(run({"slots", "write", "--yes", path("short.Mem")}), 0);
  EXPECT_EQ(commands(wire::kCmdSlotWrite), wire::kSlotCount);
}

TEST_F(CommandTest, FlashUploadsAfterTheStartButtonsChecks) {
  // 5000 is no multiple of the 256-byte upload block (19 × 256 = 4864, 136 left over), so the last
  // block is only partly filled, and the uploaded file must still have the exact length.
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

  // A file of the other kind, or none: said before connecting, with what to do instead.
  const std::size_t connections = sim.stats().connections;
  console.errLines.clear();
  EXPECT_EQ(run({"flash", lan}), 2);
  ASSERT_EQ(console.errLines.size(), 1);
  EXPECT_TRUE(console.errLines[0].contains("is a LAN driver: give --lan"))
      << console.errLines[0].toStdString();
  console.errLines.clear();
  // This file was never created, yet the answer is about its kind: the name is judged before the
  // file is looked for. Status 2 marks a wrong command line, while the missing file below gives 1.
  EXPECT_EQ(run({"flash", "--lan", path("VOZORE_V110.zqp")}), 2);
  ASSERT_EQ(console.errLines.size(), 1);
  EXPECT_TRUE(console.errLines[0].contains("is device software: leave out --lan"));
  console.errLines.clear();
  EXPECT_EQ(run({"flash", path("missing.ZQP")}), 1);
  EXPECT_EQ(
      console.errLines,
      QStringList{QStringLiteral("The file \"%1\" does not exist.").arg(shown("missing.ZQP"))});
  EXPECT_EQ(sim.stats().connections, connections);
  // Other refusals are the window's, on standard error.
  console.errLines.clear();
  EXPECT_EQ(run({"flash", writeFile("notes.txt", "x")}), 1);
  EXPECT_EQ(console.errLines, QStringList{"No  *.ZQP File!"});
}

TEST_F(CommandTest, UsageErrors) {
  struct Case {
    QStringList words;
    // A part of the one error line that must name the offending word or what is missing.
    const char* named;
  };
  // The area 0,0,801,1 is one column wider than the 800-column screen. "-1" is taken as an option,
  // not as a negative row, so the message quotes '1'.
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
  // Checked once after all cases: none of these command lines may reach the device.
  EXPECT_EQ(sim.stats().connections, 0u);
}

TEST_F(CommandTest, NoDeviceIsStatusThreeWithinTheTimeOut) {
  sim.stop();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(run({"info"}), 3);
  // With nothing listening, a loopback connect is normally refused at once, so the lower bound
  // shows that the command keeps trying until its time-out instead of giving up at the first
  // refusal.
  EXPECT_GE(clock.elapsed(), 1900);
  EXPECT_LT(clock.elapsed(), 3500);
  ASSERT_EQ(console.errLines.size(), 1);
  EXPECT_TRUE(console.errLines[0].contains(QStringLiteral("127.0.0.1:%1").arg(sim.port())));
}

}  // namespace
