// The command line writes what the window writes: the same scan pixels, recording files and
// memory file for the same device. Two simulators with the same contents serve the two.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "Recordings.h"
#include "UiHarness.h"
#include "cli/CommandLine.h"
#include "cli/CommandRunner.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "display/ScanGeometry.h"
#include "recorder/ScreenRecording.h"
#include "window/Widgets.h"

namespace {

// Regular output and progress are dropped, while error lines are kept in order. Because canAsk is
// false and ask answers no, a command run through it has no user to wait for.
class QuietConsole : public Console {
 public:
  QStringList errors;
  bool out(const QString&) override { return true; }
  void err(const QString& line) override { errors << line; }
  bool canAsk() const override { return false; }
  bool ask(const QString&) override { return false; }
  bool showsProgress() const override { return false; }
  void progress(const QString&) override {}
};

// A file that can't be opened gives an empty array, the same as an empty file. Two missing files
// would therefore compare equal, so the tests check the names or the size before they rely on a
// comparison of contents.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

sim::SimConfig deviceWithRecordings() {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  return config;
}

// The window on the Recorder page, copying into folder, with the device's list loaded.
bool onRecorderPage(Harness& h, const QString& folder) {
  // The list is requested only after synchronisation. A false result, from here or from an empty
  // table below, lets the caller stop with QVERIFY before it selects rows.
  if (!h.waitSynchronised()) return false;
  h.form->setTabIndex(kRecorderTab);
  h.form->showRecorderFolder(folder);
  h.form->B_ListClick();
  return h.form->SG_Files->rowCount() > 0;
}

// The command line against a simulator of its own with the same configuration.
struct CommandLine {
  // A constructor can't return a failure, so the result of start is kept in started, and each test
  // checks it before its first run.
  explicit CommandLine(const sim::SimConfig& config) : sim(config) { started = sim.start(); }
  int run(const QStringList& words) {
    // Words that don't parse to a command end here with the parser's exit status, and the
    // simulator isn't contacted.
    const ParsedCommand parsed = parseCommand(words);
    if (!parsed.command) return parsed.exitStatus;
    Options options;
    options.link.host = "127.0.0.1";
    options.link.port = sim.port();
    options.connectTimeoutSeconds = 3;
    return runCommand(options, *parsed.command, console);
  }
  sim::DeviceSimulator sim;
  QuietConsole console;
  bool started = false;
};

}  // namespace

// Each slot builds its own Harness and CommandLine, so no device state or copied file passes from
// one test to the next.
class TestSameOutput : public QObject {
  Q_OBJECT

 private slots:
  void scanPixels() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.setTabIndex(kDisplayTab);
    // These four values are the same area as 301,200,123,77 below: left 301, top 200, width 123
    // and height 77.
    f.SE_B->setValue(123);
    f.SE_H->setValue(77);
    f.SE_X->setValue(301);
    f.SE_Y->setValue(200);
    f.B_DispcpyClick();
    QCOMPARE(h.prompts->infos(), QStringList{"All data received!"});

    CommandLine cli({});
    QVERIFY(cli.started);
    QTemporaryDir dir;
    const QString png = dir.filePath("shot.png");
    QCOMPARE(cli.run({"screenshot", "--area", "301,200,123,77", png}), 0);
    // The window's bitmap has a margin of kBorder before the scan at the left and top, so only the
    // 123 by 77 pixels inside it are cut out. Both images are brought to RGB32 because QImage
    // treats different formats as unequal.
    const QImage window = f.I_Scan->bitmap()
                              .copy(display::kBorder, display::kBorder, 123, 77)
                              .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32), window);
  }

  void recordingFiles() {
    const sim::SimConfig config = deviceWithRecordings();
    QTemporaryDir windowDir, cliDir;
    Harness h(config);
    QVERIFY(onRecorderPage(h, windowDir.path()));
    TFMain& f = *h.form;
    // Every recording as the window copies several at once (WAV, and the screen as PNG), then
    // raw as HEX.
    for (const bool decompress : {true, false}) {
      // The two passes write different extensions, so the second adds to the folder instead of
      // replacing files: four decoded files and four HEX files make the eight names expected
      // below.
      f.CB_Deco->setChecked(decompress);
      f.SG_Files->clearSelection();
      // The range is inclusive and ordered top, left, bottom, right, so 0, 0, 3, 0 selects four
      // rows in the first column.
      f.SG_Files->setRangeSelected(QTableWidgetSelectionRange(0, 0, 3, 0), true);
      f.B_FilesClick();
    }

    CommandLine cli(config);
    QVERIFY(cli.started);
    // This run matches the pass with the box checked, and the --raw run matches the unchecked one.
    QCOMPARE(cli.run({"copy", "--to", cliDir.path(), "--all"}), 0);
    QCOMPARE(cli.run({"copy", "--raw", "--to", cliDir.path(), "--all"}), 0);

    const QStringList names = QDir(windowDir.path()).entryList(QDir::Files);
    QCOMPARE(names, (QStringList{"File0.HEX", "File0.WAV", "File1.HEX", "File1.WAV", "File2.HEX",
                                 "File2.png", "File3.HEX", "File3.WAV"}));
    // Comparing the whole listing also catches a surplus or missing file, which the loop over
    // names alone would not.
    QCOMPARE(QDir(cliDir.path()).entryList(QDir::Files), names);
    for (const QString& name : names) {
      // PNGs are compared by pixels, since equal pictures may be encoded in different bytes. The
      // other files must match byte for byte.
      if (name.endsWith(".png")) {
        QCOMPARE(QImage(cliDir.filePath(name)).convertToFormat(QImage::Format_RGB32),
                 QImage(windowDir.filePath(name)).convertToFormat(QImage::Format_RGB32));
      } else {
        QVERIFY2(readAll(cliDir.filePath(name)) == readAll(windowDir.filePath(name)),
                 qPrintable(name));
      }
    }
  }

  // A screen recording copied after another one starts from the same blank screen in both: the
  // short second one holds nothing of the first, which had filled the display image.
  void screenRecordingAfterAnother() {
    // 24 columns of 480 bytes each. The trailing underscore is needed because short is a keyword.
    std::vector<std::vector<std::uint8_t>> short_(24, std::vector<std::uint8_t>(480, 0x2A));
    sim::SimConfig config;
    // The order matters: the full picture has to be copied first so that it could leave something
    // behind for the short one.
    config.recordings = {sim::makeScreenRecording("ScreenS", sim::testPictureColumns(), 0x20),
                         sim::makeScreenRecording("Short_S", short_, 0x20)};
    QTemporaryDir windowDir, cliDir;
    Harness h(config);
    QVERIFY(onRecorderPage(h, windowDir.path()));
    TFMain& f = *h.form;
    f.SG_Files->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 0), true);
    f.B_FilesClick();

    CommandLine cli(config);
    QVERIFY(cli.started);
    QCOMPARE(cli.run({"copy", "--to", cliDir.path(), "--all"}), 0);

    const QStringList names{"File0.png", "File1.png"};
    QCOMPARE(QDir(windowDir.path()).entryList(QDir::Files), names);
    QCOMPARE(QDir(cliDir.path()).entryList(QDir::Files), names);
    for (const QString& name : names) {
      const QImage window = QImage(windowDir.filePath(name)).convertToFormat(QImage::Format_RGB32);
      QCOMPARE(QImage(cliDir.filePath(name)).convertToFormat(QImage::Format_RGB32), window);
    }
    // Equal files alone would also result if both sides kept the first picture's pixels, so one
    // point that the short recording must leave blank is checked to be white.
    const QImage second(windowDir.filePath("File1.png"));
    QCOMPARE(second.pixel(400, 240), qRgb(255, 255, 255));
  }

  void memoryFile() {
    Harness h;
    h.form->showAllPages();
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.PC_main->setCurrentWidget(f.TS_Speicher);
    f.B_LadenClick();
    QTemporaryDir dir;
    const QString windowFile = dir.filePath("window.Mem");
    // The path is set before the save click, which is the step that needs it.
    h.prompts->files = {windowFile};
    f.MI_SpeichernClick();

    CommandLine cli({});
    QVERIFY(cli.started);
    const QString cliFile = dir.filePath("cli.Mem");
    QCOMPARE(cli.run({"slots", "read", cliFile}), 0);
    // The fixed size rules out two empty results passing as equal in the next comparison.
    QCOMPARE(readAll(cliFile).size(), 16128);
    QCOMPARE(readAll(cliFile), readAll(windowFile));
  }
};

// The moc include after it is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestSameOutput)
#include "tst_sameoutput.moc"
