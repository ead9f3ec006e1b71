// The Recorder page against the simulator: the list of recordings and copies to .WAV, .HEX and
// the display image, with every way a copy can fail.
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "AudioEncoder.h"
#include "Recordings.h"
#include "UiHarness.h"
#include "display/DevicePixelColor.h"
#include "link/Wire.h"
#include "recorder/AudioDecoder.h"
#include "window/Widgets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

sim::SimRecording named(const char* name, Bytes data = Bytes(4096, 0x11), std::uint8_t flags = 0) {
  return sim::makeRawRecording(name, flags, std::move(data));
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::uint32_t le32(const QByteArray& b, int at) {
  return wire::readLe32(reinterpret_cast<const std::uint8_t*>(b.constData()) + at);
}
std::uint16_t le16(const QByteArray& b, int at) {
  return wire::readLe16(reinterpret_cast<const std::uint8_t*>(b.constData()) + at);
}

// A window on the Recorder page, synchronised with a simulator holding `recordings`, copying
// into a fresh folder.
struct RecorderSetup {
  explicit RecorderSetup(sim::SimConfig config = {}) : h(std::move(config)) {
    ok = folder.isValid() && h.waitSynchronised();
    h.form->setTabIndex(kRecorderTab);
    h.form->showRecorderFolder(folder.path());
  }
  // Loads the list and selects row.
  bool listAndSelect(int row) {
    h.form->B_ListClick();
    h.prompts->log.clear();
    h.form->SG_Files->setCurrentCell(row, 0);
    return h.form->SG_Files->currentRow() == row;
  }
  QStringList filesInFolder() const { return QDir(folder.path()).entryList(QDir::Files); }
  bool controlsEnabled() const {
    return h.form->B_List->isEnabled() && h.form->B_Files->isEnabled() &&
           h.form->CB_Deco->isEnabled() && !h.form->operationRunning();
  }

  QTemporaryDir folder;
  Harness h;
  bool ok = false;
};

// Compares the text of a grid row's cell; a missing cell fails the test instead of crashing it.
#define COMPARE_CELL(grid, row, expected)                                                 \
  do {                                                                                    \
    const QTableWidgetItem* cell_ = (grid)->item((row), 0);                               \
    QVERIFY2(cell_ != nullptr, qPrintable(QStringLiteral("no cell in row %1").arg(row))); \
    QCOMPARE(cell_->text(), (expected));                                                  \
  } while (false)

// The process's resident memory (Linux, whose statm counts 4 KiB pages on x86-64); 0 without
// /proc, where the memory bound is not measured.
std::size_t residentBytes() {
  constexpr std::size_t kPageBytes = 4096;
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toULongLong() * kPageBytes : 0;
}

Bytes recorderCommand(std::uint8_t first, std::uint8_t sub, std::uint8_t row) {
  return {first, sub, row, 0, 0};
}

}  // namespace

class TestRecorder : public QObject {
  Q_OBJECT

 private slots:
  void listOfThreeNames() {
    sim::SimConfig config;
    config.recordings = {named("A"), named("B"), named("C")};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    s.h.sim.clearLog();
    f.B_ListClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"List loaded successfully!"});
    QCOMPARE(f.SG_Files->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
      COMPARE_CELL(f.SG_Files, row, QString(QChar('A' + row)));
    }
    const std::vector<Bytes> expected = {recorderCommand(13, 1, 0), recorderCommand(0, 1, 0),
                                         recorderCommand(0, 1, 0), recorderCommand(0, 1, 0)};
    QCOMPARE(s.h.sim.commandLog(), expected);
    QVERIFY(s.controlsEnabled());

    // Loading again clears the old names first.
    s.h.sim.setConfig([&] {
      auto c = s.h.sim.config();
      c.recordings = {named("Z")};
      return c;
    }());
    f.B_ListClick();
    QCOMPARE(f.SG_Files->rowCount(), 1);
    COMPARE_CELL(f.SG_Files, 0, QStringLiteral("Z"));
  }

  void emptyListShowsOneEmptyRow() {
    RecorderSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.CB_Deco->setText(QStringLiteral("Decompress to BMP"));
    f.B_ListClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"List loaded successfully!"});
    QCOMPARE(f.SG_Files->rowCount(), 1);
    QVERIFY(!f.SG_Files->item(0, 0) || f.SG_Files->item(0, 0)->text().isEmpty());
    QCOMPARE(f.CB_Deco->text(), QStringLiteral("Decompress to BMP"));
    // Copying the empty row sends nothing.
    s.h.sim.clearLog();
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos().last(), QStringLiteral("File empty!"));
    QCOMPARE(s.h.sim.commandLog().size(), std::size_t{0});
  }

  // Names as the device writes them: Windows-1252, an empty one, the seventh character deciding
  // the caption of the decompression box.
  void namesAndTheDecompressionCaption() {
    sim::SimConfig config;
    config.recordings = {named("Messung"), named(""),        named("Screen_S"),
                         named("DisplaS"), named("Display"), named("\x80\x9F\xDC"),
                         named("displas")};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_ListClick();
    const QStringList names = {"Messung", " ",       "Screen_S",
                               "DisplaS", "Display", QString::fromUtf8("\u20AC\u0178\u00DC"),
                               "displas"};
    QCOMPARE(f.SG_Files->rowCount(), names.size());
    for (int row = 0; row < names.size(); ++row) {
      COMPARE_CELL(f.SG_Files, row, names[row]);
    }
    QCOMPARE(f.CB_Deco->text(), QStringLiteral("Decompress to WAV"));  // row 0 after the list
    const struct {
      int row;
      const char* caption;
    } selections[] = {{3, "Decompress to BMP"},
                      {1, "Decompress to BMP"} /* blank: unchanged */,
                      {4, "Decompress to WAV"},
                      {2, "Decompress to WAV"},
                      {6, "Decompress to WAV"}};
    for (const auto& selection : selections) {
      f.SG_Files->setCurrentCell(selection.row, 0);
      QCOMPARE(f.CB_Deco->text(), QString::fromLatin1(selection.caption));
    }
    QVERIFY(f.CB_Deco->isChecked());  // only the caption follows the selection
  }

  // A device that does not answer the list: the time-out ends it with the page's text, and the
  // controls come back. (An unlisted record ends it with the same text, RecorderExchange.)
  void listTimesOut() {
    sim::SimConfig config;
    config.recordings = {named("A"), named("B")};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    auto c = s.h.sim.config();
    c.silent = true;
    s.h.sim.setConfig(c);
    s.h.sim.clearLog();
    bool disabledWhileWaiting = false;
    // The 5-second time-out, without the 5 seconds, once the request is out.
    s.h.when([&s] { return s.h.sim.commandCount() >= 1; },
             [&] {
               disabledWhileWaiting = !f.B_List->isEnabled() && !f.B_Files->isEnabled();
               f.timeOutNow();
             });
    f.B_List->click();
    QCOMPARE(s.h.prompts->infos(), QStringList{"Error on reading list!"});
    QVERIFY(disabledWhileWaiting);
    QVERIFY(s.controlsEnabled());
    QCOMPARE(s.h.sim.commandLog(), std::vector<Bytes>{recorderCommand(13, 1, 0)});
  }

  // Without the link nothing is sent and the grid is left as it is.
  void noConnection() {
    sim::SimConfig config;
    config.recordings = {named("A")};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(0));
    s.h.sim.stop();
    QVERIFY(Harness::waitFor([&] { return !f.CB_WLAN->isChecked(); }));
    f.B_ListClick();
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos(),
             (QStringList{"No connection available!", "No connection available!"}));
    COMPARE_CELL(f.SG_Files, 0, QStringLiteral("A"));
    QVERIFY(s.controlsEnabled());
    QVERIFY(s.filesInFolder().isEmpty());
  }

  // Answers that carry records which are no-ops on this page (85, and 0 with a parameter) in
  // front of each entry: every request still gets its own entry, in order.
  void noOpRecordsEndNoWait() {
    sim::SimConfig config;
    config.recordings = {named("A"), named("B"), named("C")};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    auto c = s.h.sim.config();
    c.packRecords = true;
    s.h.sim.setConfig(c);
    s.h.sim.clearLog();
    f.B_ListClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"List loaded successfully!"});
    QCOMPARE(f.SG_Files->rowCount(), 3);
    for (int row = 0; row < 3; ++row) COMPARE_CELL(f.SG_Files, row, QString(QChar('A' + row)));
    QCOMPARE(s.h.sim.commandCount(), std::size_t{4});
  }

  // Every block layout and rate code through the simulator's encoder: the .WAV holds the
  // header and exactly the samples the encoder was given (padding pairs included).
  void copyDecodesToWav_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("packed");
    QTest::newRow("one block, 24 bit") << 0x00 << false;
    QTest::newRow("two blocks, 24 bit") << 0x01 << false;
    QTest::newRow("sixteen blocks, 24 bit") << 0x04 << false;
    QTest::newRow("one block, rate 1") << 0x40 << false;
    QTest::newRow("two blocks, rate 2") << 0x81 << false;
    QTest::newRow("sixteen blocks, rate 3, packed records") << 0xC4 << true;
  }
  void copyDecodesToWav() {
    QFETCH(int, flags);
    QFETCH(bool, packed);
    const auto f8 = static_cast<std::uint8_t>(flags);
    const int rate = flags >> 6;
    const sim::EncodedAudio audio =
        sim::encodeAudio(sim::sineSweepWithNoise(9000, rate, 7u + flags), f8);
    sim::SimConfig config;
    config.packRecords = packed;
    config.recordings = {named("first"), sim::makeAudioRecording("Messung_01", f8, audio)};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(1));
    s.h.sim.clearLog();
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"File loaded successfully!"});

    const QByteArray wav = readAll(s.folder.filePath("File1.WAV"));
    QCOMPARE(wav.size(), 44 + static_cast<int>(audio.wav.size()));
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(wav, 4), static_cast<std::uint32_t>(wav.size() - 8));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(le32(wav, 16), 16u);
    QCOMPARE(le16(wav, 20), 1);
    QCOMPARE(le16(wav, 22), 2);
    const std::uint32_t sampleRate = static_cast<std::uint32_t>(rate + 1) * 40960u;
    QCOMPARE(le32(wav, 24), sampleRate);
    QCOMPARE(le32(wav, 28), sampleRate * (rate == 0 ? 6u : 8u));
    QCOMPARE(le16(wav, 32), rate == 0 ? 6 : 8);
    QCOMPARE(le16(wav, 34), rate == 0 ? 24 : 32);
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(wav, 40), static_cast<std::uint32_t>(wav.size() - 44));
    QVERIFY(wav.mid(44) == QByteArray(reinterpret_cast<const char*>(audio.wav.data()),
                                      static_cast<qsizetype>(audio.wav.size())));

    // One header request, then one request per data record.
    const std::size_t records = audio.data.size() / 4096;
    const auto log = s.h.sim.commandLog();
    QCOMPARE(log.size(), records + 1);
    QCOMPARE(log.front(), recorderCommand(13, 2, 1));
    QCOMPARE(log.back(), recorderCommand(0, 2, 1));
    QCOMPARE(f.PB_Files->value(), 100);
    QVERIFY(s.controlsEnabled());
    if (records > 1) {
      // The rate is shown after every record but the last: the samples of the records before it
      // (whose count the encoder does not keep per record) over their bytes.
      recorder::FileStream samples;
      std::uint32_t decoded = 0;
      for (std::size_t r = 0; r + 1 < records; ++r)
        QVERIFY(recorder::DecodeAudioRecord(audio.data.data() + r * 4096, f8, samples, decoded));
      QVERIFY(decoded < audio.wav.size());
      const double rate = double(decoded) / double((records - 1) * 4096);
      QCOMPARE(f.L_Deco->text(),
               QStringLiteral("Compression Rate: ") + QLocale().toString(rate, 'f', 3));
      // The whole caption shows, figure included.
      QVERIFY(f.L_Deco->width() >= f.L_Deco->sizeHint().width());
    }
  }

  void rawCopyToHex() {
    Bytes data(3 * 4096);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    sim::SimConfig config;
    config.recordings = {named("raw", data)};
    config.recordings[0].units = 40;  // the last record is only partly the recording's
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(0));
    f.CB_Deco->setChecked(false);
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"File loaded successfully!"});
    QCOMPARE(s.filesInFolder(), QStringList{"File0.HEX"});
    // The file list shows the folder the copy went to, with the new file.
    QVERIFY(Harness::waitFor([&] {
      const QAbstractItemModel* files = f.FLB_Files->model();
      const QModelIndex root = f.FLB_Files->rootIndex();
      for (int row = 0; row < files->rowCount(root); ++row) {
        if (files->index(row, 0, root).data().toString() == QStringLiteral("File0.HEX"))
          return true;
      }
      return false;
    }));
    const QByteArray hex = readAll(s.folder.filePath("File0.HEX"));
    QVERIFY(hex == QByteArray(reinterpret_cast<const char*>(data.data()), 3 * 4096));
    // The rate is shown after every record but the last: 4096 / 4096 after the second.
    QCOMPARE(f.L_Deco->text(),
             QStringLiteral("Compression Rate: ") + QLocale().toString(1.0, 'f', 3));
  }

  // A screen recording draws its columns at bitmap column x + 4 and writes no file.
  void screenRecordingIsDrawn() {
    std::vector<Bytes> columns = sim::testPictureColumns();
    columns.resize(16);
    for (const int flags : {0x20, 0x21, 0x24}) {
      sim::SimConfig config;
      config.recordings = {
          sim::makeScreenRecording("DisplaS", columns, static_cast<std::uint8_t>(flags))};
      RecorderSetup s(config);
      QVERIFY(s.ok);
      TFMain& f = *s.h.form;
      QVERIFY(s.listAndSelect(0));
      QCOMPARE(f.CB_Deco->text(), QStringLiteral("Decompress to BMP"));
      f.B_FilesClick();
      QCOMPARE(s.h.prompts->infos(), QStringList{"File loaded successfully!"});
      QVERIFY(s.filesInFolder().isEmpty());
      const QImage& bitmap = f.I_Scan->bitmap();
      for (int x = 0; x < 16; ++x) {
        for (const int y : {0, 1, 2, 3, 4, 239, 478, 479}) {
          const display::Rgb want = display::DevicePixelColor(sim::testPicturePixel(x, y));
          const QRgb got = bitmap.pixel(x + 4, y + 5);
          QVERIFY2(qRed(got) == want.r && qGreen(got) == want.g && qBlue(got) == want.b,
                   qPrintable(QStringLiteral("flags %1 at %2,%3").arg(flags).arg(x).arg(y)));
        }
      }
      QCOMPARE(f.L_Deco->text(),
               QStringLiteral("Compression Rate: ") + QLocale().toString(0.0, 'f', 3));
    }
  }

  // Several recordings selected: each is copied in turn under the name one copy gives
  // it, a screen recording saved as FileN.png; one that fails does not stop the rest and leaves
  // nothing, and one report names what was copied and what was not. The status line counts the
  // copies from 1 and names each file as it will be written.
  void severalRecordingsAtOnce() {
    const sim::EncodedAudio audio = sim::encodeAudio(sim::sineSweepWithNoise(3000, 0, 5), 0x00);
    sim::SimRecording broken = sim::makeAudioRecording("Messung_02", 0x00, audio);
    broken.units = static_cast<std::uint32_t>(broken.data.size() / 256 + 32);  // never all sent
    std::vector<Bytes> columns = sim::testPictureColumns();
    columns.resize(16);
    sim::SimRecording brokenScreen = sim::makeScreenRecording("BrokenS", columns, 0x20);
    brokenScreen.units = 48;  // three records announced, two sent
    sim::SimConfig config;
    config.recordings = {sim::makeAudioRecording("Messung_01", 0x00, audio), broken,
                         sim::makeScreenRecording("DisplaS", sim::testPictureColumns(), 0x20),
                         brokenScreen};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(0));
    f.CB_Deco->setChecked(true);
    // What Ctrl+A does (a key event here would leave Ctrl held for the tests that follow).
    f.SG_Files->selectAll();
    QCOMPARE(f.selectedRecordingRows(), (QList<int>{0, 1, 2, 3}));
    QStringList status;
    connect(&f, &TFMain::outcomeShown, this, [&status](const QString& text) {
      if (text.startsWith(QStringLiteral("Copying"))) status << text;
    });
    f.B_FilesClick();

    QCOMPARE(status, (QStringList{"Copying 1 of 4: File0.WAV", "Copying 2 of 4: File1.WAV",
                                  "Copying 3 of 4: File2.png", "Copying 4 of 4: File3.png"}));
    QCOMPARE(s.h.prompts->infos(),
             QStringList{QStringLiteral("2 of 4 recordings copied to %1:\nFile0.WAV\nFile2.png\n"
                                        "Not copied:\nFile1.WAV: No file to receive!\n"
                                        "File3.png: No file to receive!")
                             .arg(QDir::toNativeSeparators(s.folder.path()))});
    QVERIFY(f.L_Outcome->text().startsWith(QStringLiteral("2 of 4 recordings")));
    QCOMPARE(s.filesInFolder(), (QStringList{"File0.WAV", "File2.png"}));
    const QByteArray wav = readAll(s.folder.filePath("File0.WAV"));
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QVERIFY(wav.mid(44) == QByteArray(reinterpret_cast<const char*>(audio.wav.data()),
                                      static_cast<qsizetype>(audio.wav.size())));
    const QImage png(s.folder.filePath("File2.png"), "PNG");
    QCOMPARE(png.size(), QSize(800, 480));
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{799, 0}, std::pair{0, 479},
                               std::pair{799, 479}, std::pair{400, 240}}) {
      const display::Rgb want = display::DevicePixelColor(sim::testPicturePixel(x, y));
      const QRgb got = png.pixel(x, y);
      QVERIFY2(qRed(got) == want.r && qGreen(got) == want.g && qBlue(got) == want.b,
               qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
    }
    QVERIFY(s.controlsEnabled());
  }

  // Every failure ends with its message, the controls enabled and no file, and an existing file
  // of the same name is left as it was.
  void failedCopiesLeaveNoFile_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("bar");
    QTest::newRow("no file") << 0 << "No file to receive!" << 100;
    QTest::newRow("wrong sequence") << 1 << "Error on reading file!" << 50;
    QTest::newRow("unlisted code") << 2 << "Error: ZAQ doesn't respond!" << 25;
    QTest::newRow("record cut short") << 3 << "Error: ZAQ doesn't respond!" << 25;
    QTest::newRow("silence") << 4 << "Error: ZAQ doesn't respond!" << 25;
    QTest::newRow("announced length past the file bound")
        << 5 << "The recording is too long for a HEX file (4 GiB at most)." << 100;
  }
  void failedCopiesLeaveNoFile() {
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(int, bar);
    sim::SimConfig config;
    config.recordings = {named("raw", Bytes(4 * 4096, 0x5A))};
    switch (fault) {
      case 0:
        config.recorderNoFile = true;
        break;
      case 1:
        config.recorderWrongSequenceAt = 1;
        break;
      case 2:
        config.recorderUnlistedAt = 1;
        break;
      case 3:
        config.recorderCutShortAt = 1;
        break;
      case 4:
        config.recorderSilentAt = 1;
        break;
      case 5:
        // 0xFFFFFFFF units of 256 bytes: more than 4 GiB.
        config.recorderEndless = true;
        config.recordings[0].units = 0xFFFFFFFF;
        break;
      default:
        break;
    }
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(0));
    f.CB_Deco->setChecked(false);
    {
      QFile old(s.folder.filePath("File0.HEX"));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("kept");
    }
    if (fault == 3 || fault == 4) {
      // The time-out ends the wait once the device has stopped answering properly: the request
      // for record 1 has arrived, so the header and record 0 have been taken. (The cut record
      // is dropped whether it comes before the time-out or not.)
      s.h.sim.clearLog();
      s.h.when([&s] { return s.h.sim.commandCount() >= 3; }, [&f] { f.timeOutNow(); });
    }
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{message});
    QVERIFY(s.controlsEnabled());
    QCOMPARE(s.filesInFolder(), QStringList{"File0.HEX"});
    QCOMPARE(readAll(s.folder.filePath("File0.HEX")), QByteArray("kept"));
    QCOMPARE(f.PB_Files->value(), bar);

    // The next copy works and replaces the old file.
    auto c = s.h.sim.config();
    c.recorderNoFile = c.recorderEndless = false;
    c.recorderWrongSequenceAt = c.recorderUnlistedAt = c.recorderCutShortAt = c.recorderSilentAt =
        -1;
    c.recordings[0].units = 0;
    s.h.sim.setConfig(c);
    s.h.prompts->log.clear();
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"File loaded successfully!"});
    QCOMPARE(readAll(s.folder.filePath("File0.HEX")), QByteArray(4 * 4096, 0x5A));
  }

  // A file that cannot be written is reported with its reason; nothing is left behind.
  void unwritableTarget() {
    sim::SimConfig config;
    config.recordings = {named("raw")};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(0));
    // A folder stands where the file should go: even root cannot replace it with a file.
    QVERIFY(QDir(s.folder.path()).mkdir("File0.WAV"));
    f.B_FilesClick();
    const QStringList infos = s.h.prompts->infos();
    QCOMPARE(infos.size(), 1);
    QVERIFY2(infos[0].startsWith(QStringLiteral("The file \"")) && infos[0].contains("File0.WAV"),
             qPrintable(infos[0]));
    QVERIFY(s.controlsEnabled());
    QCOMPARE(QDir(s.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }

  // An answer that arrives after its copy ended by the time-out belongs to no later copy: the
  // next copy starts on a new connection and writes exactly its own recording. (The copy itself
  // refuses data before its header: recording_copy_test.)
  void lateAnswerIsNotTakenByTheNextCopy_data() {
    QTest::addColumn<bool>("decompress");
    QTest::newRow("WAV") << true;
    QTest::newRow("HEX") << false;
  }
  void lateAnswerIsNotTakenByTheNextCopy() {
    QFETCH(bool, decompress);
    const sim::EncodedAudio audio = sim::encodeAudio(sim::sineSweepWithNoise(3000, 0, 5), 0x00);
    sim::SimConfig config;
    config.recordings = {sim::makeAudioRecording("Messung_01", 0x00, audio)};
    config.recorderDelayAt = 0;  // far behind the time-out, which the test calls at once
    config.recorderDelayMs = 500;
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(0));
    f.CB_Deco->setChecked(decompress);
    s.h.sim.clearLog();
    // The request for the first data record is out: its answer is late.
    s.h.when([&s] { return s.h.sim.commandCount() >= 2; }, [&f] { f.timeOutNow(); });
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"Error: ZAQ doesn't respond!"});

    auto c = s.h.sim.config();
    c.recorderDelayAt = -1;
    s.h.sim.setConfig(c);
    s.h.prompts->log.clear();
    const std::size_t connections = s.h.sim.stats().connections;
    f.B_FilesClick();
    // The next copy runs on a new connection: the late record of the old one never reaches it,
    // and the file holds exactly the recording.
    QCOMPARE(s.h.prompts->infos(), QStringList{"File loaded successfully!"});
    QVERIFY(s.h.sim.stats().connections > connections);
    const QByteArray file = readAll(s.folder.filePath(decompress ? "File0.WAV" : "File0.HEX"));
    const auto& body = decompress ? audio.wav : audio.data;
    const int headerBytes = decompress ? 44 : 0;
    QCOMPARE(file.size(), headerBytes + static_cast<int>(body.size()));
    if (decompress) QCOMPARE(file.left(4), QByteArray("RIFF"));
    QVERIFY(file.mid(headerBytes) == QByteArray(reinterpret_cast<const char*>(body.data()),
                                                static_cast<qsizetype>(body.size())));
  }

  // A recording whose data never ends: a raw copy whose header announces more than 4 GiB is
  // refused at once; otherwise it is copied through a file, not memory, until the user closes the
  // window. Either way no file is left and an older one is kept. (The 4 GiB bound met midway:
  // recording_copy_test; the temporary file as the copy goes: recording_test CancelLeavesNoFile.)
  void endlessRecording_data() {
    QTest::addColumn<bool>("decompress");
    QTest::addColumn<uint>("units");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QString>("message");
    QTest::newRow("HEX, length 0xFFFFFFFF: refused at its header")
        << false << 0xFFFFFFFFu << false
        << "The recording is too long for a HEX file (4 GiB at most).";
    QTest::newRow("HEX, closed by the user") << false << 0u << true << QString();
    QTest::newRow("WAV, closed by the user") << true << 0u << true << QString();
  }
  void endlessRecording() {
    QFETCH(bool, decompress);
    QFETCH(uint, units);
    QFETCH(bool, close);
    QFETCH(QString, message);
    constexpr std::uint64_t kCopied = std::uint64_t{6} << 20;  // when the user closes
    sim::SimConfig config;
    config.recordings = {named("endless", Bytes(4 * 4096, 0x5A))};
    config.recordings[0].units = units;
    config.recorderEndless = true;
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(0));
    f.CB_Deco->setChecked(decompress);
    const QString name = decompress ? "File0.WAV" : "File0.HEX";
    {
      QFile old(s.folder.filePath(name));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("kept");
    }
    const auto dataBytes = [&s] {
      return std::uint64_t{s.h.sim.stats().recorderDataRecords} * 4096;
    };
    if (close) {
      s.h.when([&] { return dataBytes() >= kCopied; }, [&f] { f.close(); });
    } else {
      // Only if the copy went past its header: ends it, and the message check fails.
      s.h.when([&] { return dataBytes() >= kCopied; }, [&f] { f.timeOutNow(); }, 60000);
    }
    const std::size_t before = residentBytes();
    std::size_t peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
    sampler.start(5);
    s.h.sim.clearLog();
    f.B_FilesClick();
    sampler.stop();

    QCOMPARE(s.h.prompts->infos(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(QDir(s.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QCOMPARE(readAll(s.folder.filePath(name)), QByteArray("kept"));
    QVERIFY(!f.operationRunning());
    if (!close) {
      QCOMPARE(s.h.sim.commandCount(), std::size_t{1});  // the header said enough
      QVERIFY(s.controlsEnabled());
      return;
    }
    QVERIFY(f.Closing);
    QVERIFY2(dataBytes() >= kCopied, "the copy ran");
#ifndef __SANITIZE_ADDRESS__  // its quarantine keeps freed payloads resident
    QVERIFY2(peak - before < (std::size_t{6} << 20),
             qPrintable(QStringLiteral("grew by %1 KiB").arg((peak - before) >> 10)));
#endif
  }

  // A copy can be cancelled with the page's Cancel button or Esc, which are live only while it
  // runs: a single copy ends with a message and no file; several stop at the one running, and the
  // report says what was copied.
  void cancellingACopy_data() {
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("several");
    QTest::newRow("button, one copy") << false << false;
    QTest::newRow("Esc, one copy") << true << false;
    QTest::newRow("button, several") << false << true;
    QTest::newRow("Esc, several") << true << true;
  }
  void cancellingACopy() {
    QFETCH(bool, escape);
    QFETCH(bool, several);
    sim::SimConfig config;
    // The second is long enough that it is still running when the cancel comes.
    config.recordings = {named("A"), named("Long", Bytes(400 * 4096, 0x5A)), named("C")};
    config.latencyUs = 1000;
    // The answer the cancel leaves on its way comes late, while the next copy runs.
    config.recorderDelayAt = 21;
    config.recorderDelayMs = 300;
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QVERIFY(s.listAndSelect(1));
    f.CB_Deco->setChecked(false);
    if (several) f.SG_Files->setRangeSelected(QTableWidgetSelectionRange(0, 0, 2, 0), true);
    QVERIFY(!f.B_CancelCopy->isEnabled());
    s.h.sim.clearLog();
    bool enabledWhileRunning = false;
    // Row 0 has one record; 20 records of row 1 have gone out.
    s.h.when([&s] { return s.h.sim.stats().recorderDataRecords >= 21; },
             [&] {
               enabledWhileRunning = f.B_CancelCopy->isEnabled();
               if (escape) {
                 QTest::keyClick(&f, Qt::Key_Escape);
               } else {
                 QTest::mouseClick(f.B_CancelCopy, Qt::LeftButton);
               }
             });
    f.B_FilesClick();
    QVERIFY(enabledWhileRunning);
    QVERIFY(!f.B_CancelCopy->isEnabled());
    QVERIFY(s.controlsEnabled());
    QVERIFY(s.h.sim.stats().recorderDataRecords < 401);
    const QStringList left = QDir(s.folder.path()).entryList(QDir::Files | QDir::Hidden);
    if (!several) {
      QCOMPARE(s.h.prompts->infos(), QStringList{"The copy was cancelled."});
      QCOMPARE(left, QStringList{});
      // The cancelled copy's last request is still being answered: the next copy, at once, must
      // get its own recording, not that late record.
      s.h.prompts->log.clear();
      f.SG_Files->setCurrentCell(2, 0);
      f.B_FilesClick();
      QCOMPARE(s.h.prompts->infos(), QStringList{"File loaded successfully!"});
      QCOMPARE(readAll(s.folder.filePath("File2.HEX")), QByteArray(4096, 0x11));
      return;
    }
    QCOMPARE(s.h.prompts->infos(),
             QStringList{QStringLiteral("1 of 3 recordings copied to %1:\nFile0.HEX\nNot copied:\n"
                                        "File1.HEX: The copy was cancelled.\n"
                                        "File2.HEX: The copy was cancelled.")
                             .arg(QDir::toNativeSeparators(s.folder.path()))});
    QCOMPARE(left, QStringList{"File0.HEX"});
    for (const Bytes& command : s.h.sim.commandLog()) QVERIFY(command != recorderCommand(13, 2, 2));
  }

  // The copy command carries the row in one byte: a row past 255 would copy another recording
  // under this one's name, so it is refused without a word to the device.
  void rowsPastTheCommandsReach() {
    sim::SimConfig config;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "R" + std::to_string(i);
      config.recordings.push_back(named(name.c_str(), Bytes(4096, static_cast<std::uint8_t>(i))));
    }
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_ListClick();
    QCOMPARE(f.SG_Files->rowCount(), 300);
    f.CB_Deco->setChecked(false);
    for (const int row : {256, 299}) {
      f.SG_Files->setCurrentCell(row, 0);
      s.h.sim.clearLog();
      s.h.prompts->log.clear();
      f.B_FilesClick();
      QCOMPARE(s.h.prompts->infos(),
               QStringList{"The device can copy only the first 256 recordings of its list."});
      QCOMPARE(s.h.sim.commandCount(), std::size_t{0});
      QVERIFY(s.filesInFolder().isEmpty());
      QVERIFY(s.controlsEnabled());
    }
    f.SG_Files->setCurrentCell(255, 0);
    s.h.sim.clearLog();
    s.h.prompts->log.clear();
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"File loaded successfully!"});
    QCOMPARE(s.h.sim.commandLog().front(), recorderCommand(13, 2, 255));
    QCOMPARE(readAll(s.folder.filePath("File255.HEX")), QByteArray(4096, char(0xFF)));
  }

  // A lost connection ends the list and the copy with the text that says so, wherever it drops;
  // the time-out keeps the page's own texts (failedCopiesLeaveNoFile, listFailures).
  void lostConnection_data() {
    QTest::addColumn<int>("operation");  // 0 list, 1 copy to WAV, 2 copy to HEX
    QTest::addColumn<int>("dropAt");     // -1 at the request; k: follow-up request k
    const char* operations[] = {"list", "copy WAV", "copy HEX"};
    for (int operation = 0; operation < 3; ++operation) {
      const QByteArray name = operations[operation];
      QTest::newRow(name + ", at the request") << operation << -1;
      QTest::newRow(name + ", after the header") << operation << 0;
      QTest::newRow(name + ", midway") << operation << 2;
    }
  }
  void lostConnection() {
    QFETCH(int, operation);
    QFETCH(int, dropAt);
    const sim::EncodedAudio audio = sim::encodeAudio(sim::sineSweepWithNoise(3000, 0, 9), 0x00);
    sim::SimConfig config;
    config.recordings = {sim::makeAudioRecording("Messung_01", 0x00, audio), named("B"), named("C"),
                         named("D"), named("E")};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    const QString name = operation == 1 ? "File0.WAV" : "File0.HEX";
    if (operation != 0) {
      QVERIFY(s.listAndSelect(0));
      f.CB_Deco->setChecked(operation == 1);
      QFile old(s.folder.filePath(name));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("kept");
    }
    auto c = s.h.sim.config();
    c.dropOnNextCommand = dropAt < 0;
    c.recorderDropAt = dropAt;
    s.h.sim.setConfig(c);
    const auto run = [&] { operation == 0 ? f.B_ListClick() : f.B_FilesClick(); };
    run();
    QCOMPARE(s.h.prompts->infos(), QStringList{"Connection to the device lost!"});
    QVERIFY(s.controlsEnabled());
    if (operation != 0) {
      QCOMPARE(s.filesInFolder(), QStringList{name});
      QCOMPARE(readAll(s.folder.filePath(name)), QByteArray("kept"));
    }

    // The link comes back by itself, and the same operation works on it.
    c.dropOnNextCommand = false;
    c.recorderDropAt = -1;
    s.h.sim.setConfig(c);
    QVERIFY(Harness::waitFor([&] { return s.h.sim.stats().connections >= 2; }));
    QVERIFY(s.h.waitSynchronised());
    s.h.prompts->log.clear();
    run();
    QCOMPARE(s.h.prompts->infos(), QStringList{operation == 0 ? "List loaded successfully!"
                                                              : "File loaded successfully!"});
  }

  // Closing the window while a copy waits ends it quietly: no box, no file.
  void closingDuringACopy() {
    sim::SimConfig config;
    config.recordings = {named("raw", Bytes(4 * 4096, 0x5A))};
    config.recorderSilentAt = 1;
    RecorderSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QVERIFY(s.listAndSelect(0));
    QTimer::singleShot(50, &f, [&f] { f.close(); });
    QElapsedTimer clock;
    clock.start();
    f.B_FilesClick();
    QVERIFY(f.Closing);
    QVERIFY2(clock.elapsed() < 2500, "ends with the window, not by the 5-second time-out");
    QVERIFY(s.h.prompts->infos().isEmpty());
    QVERIFY(s.filesInFolder().isEmpty());
    QVERIFY(!f.operationRunning());
  }

  void soxReadsTheWav() {
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) QSKIP("sox is not installed");
    const sim::EncodedAudio audio = sim::encodeAudio(sim::sineSweepWithNoise(20000, 1), 0x44);
    sim::SimConfig config;
    config.recordings = {sim::makeAudioRecording("Messung_02", 0x44, audio)};
    RecorderSetup s(config);
    QVERIFY(s.ok);
    QVERIFY(s.listAndSelect(0));
    s.h.form->B_FilesClick();
    QProcess info;
    info.start(sox, {QStringLiteral("--i"), s.folder.filePath("File0.WAV")});
    QVERIFY(info.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
    QVERIFY2(out.contains(QRegularExpression("Channels\\s*:\\s*2")), qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression("Sample Rate\\s*:\\s*81920")), qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression("Precision\\s*:\\s*32-bit")), qPrintable(out));
    const QString samples = QString::number(audio.samples.size() / 2);
    QVERIFY2(out.contains(QRegularExpression("= " + samples + " samples")), qPrintable(out));
  }
};

QTEST_MAIN(TestRecorder)
#include "tst_recorder.moc"
