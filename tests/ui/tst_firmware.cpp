// "Update Software": choosing the file, the Start button's checks and the upload itself, against
// the simulator.
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "UiHarness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const QString kFinished = QStringLiteral("File transfer finished successfully!");
const QString kCannotLoad = QStringLiteral("File cannot be loaded into ZAQ!");
const QString kTimeout = QStringLiteral("Timeout: Device doesn't respond!");
const QString kNoFile = QStringLiteral("No connection or file available!");
const QString kOlderQuestion = QStringLiteral(
    "File contains older firmware than installed, do you really want to install the old version "
    "(could drive the Vozore unaccessible)?");
const QString kVx09Question = QStringLiteral(
    "File contains old firmware not compatible with newer LAN driver, please install firmware "
    "Vx09 or higher! Continue?");
const QString kV03Question = QStringLiteral(
    "Firmware is not compatible with old LAN driver, please install LAN driver V03 or higher "
    "first! Continue?");

// The simulator identifies itself as "LAN V03; ZAQ0010 V109": LAN driver 3, software version 9.
// This name carries version 9, so it draws no question.
const QString kSoftwareName = QStringLiteral("VOZORE_V09.ZQP");

// No period of 256: a block sent twice or out of order changes the reassembled file.
Bytes pattern(int size) {
  Bytes bytes(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13 + 1);
  }
  return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const Bytes& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return path;
}

// A window synchronised with a fresh simulator, with the simulator's log and the dialogs' record
// empty.
std::unique_ptr<Harness> connected(const sim::SimConfig& config = {}) {
  auto h = std::make_unique<Harness>(config);
  if (!h->waitSynchronised()) return nullptr;
  h->sim.clearLog();
  h->prompts->log.clear();
  return h;
}

// File > Open on the "Update Software" page.
void choose(Harness& h, const QString& path) {
  h.form->setTabIndex(0);
  h.prompts->files.push_back(path);
  h.form->MI_OeffnenClick();
}

// Chooses the file and the kind of upload as a user would, then forgets the dialogs so far.
void prepare(Harness& h, const QString& path, QRadioButton* kind) {
  choose(h, path);
  kind->click();
  h.prompts->log.clear();
}

// Clicks Start; a guard ends a wait that the test failed to end, so a fault fails fast. The guard
// lapses with the click, so that it cannot cut short what the test does afterwards.
void start(Harness& h) {
  auto clicking = std::make_shared<bool>(true);
  h.later(3000, [&h, clicking] {
    if (*clicking && h.form->operationRunning()) h.form->timeOutNow();
  });
  h.form->B_StartClick();
  *clicking = false;
}

// The controls an upload disables while it runs.
bool controlsDisabled(const TFMain& f) {
  return !f.B_Start->isEnabled() && !f.B_Sync->isEnabled() && !f.PC_main->isEnabled();
}

bool controlsRestored(const TFMain& f) {
  return f.B_Start->isEnabled() && f.B_Sync->isEnabled() && f.PC_main->isEnabled() &&
         !f.operationRunning();
}

bool hasAnnouncement(const std::vector<Bytes>& log) {
  for (const Bytes& command : log) {
    if (!command.empty() && (command[0] == 12 || command[0] == 9)) return true;
  }
  return false;
}

Bytes announcement(std::uint8_t kind, std::uint32_t size) {
  return {kind, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
}

std::uint8_t header(std::uint32_t q) { return static_cast<std::uint8_t>(0x80 | (q & 0x7F)); }

// The blocks an upload must put on the wire, built here from the file format alone.
std::vector<Bytes> expectedBlocks(bool lan, const Bytes& file, const QByteArray& name) {
  std::vector<Bytes> blocks;
  const std::size_t count = (file.size() + 255) / 256;
  if (count == 0) return blocks;
  auto fileByte = [&](std::size_t at) -> std::uint8_t {
    return at < file.size() ? file[at] : 0xFF;
  };
  std::uint32_t q = 1;
  if (lan) {
    for (std::size_t b = 0; b < count; ++b) {
      Bytes block{header(q++)};
      for (std::size_t i = 0; i < 256; ++i) block.push_back(fileByte(b * 256 + i));
      blocks.push_back(block);
    }
    return blocks;
  }
  Bytes field{0, 0};
  for (int i = 0; i < 10; ++i) field.push_back(static_cast<std::uint8_t>(name.at(i)));
  for (std::size_t n = 0; n < 3; ++n) {
    blocks.push_back(
        {header(q++), field[n * 4], field[n * 4 + 1], field[n * 4 + 2], field[n * 4 + 3]});
  }
  for (std::size_t b = 0; b < count; ++b) {
    Bytes block;
    for (std::size_t g = 0; g < 64; ++g) {
      block.push_back(header(q++));
      for (std::size_t i = 0; i < 4; ++i) block.push_back(fileByte(b * 256 + g * 4 + i));
    }
    blocks.push_back(block);
  }
  return blocks;
}

}  // namespace

class TestFirmware : public QObject {
  Q_OBJECT

 private slots:
  void fileChoiceAndKind() {
    auto h = connected();
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    const QString first = writeFile(dir, kSoftwareName, pattern(10));
    const QString second = writeFile(dir, QStringLiteral("LANDRV_V03.BIN"), pattern(10));

    f.RB_Vozore->click();
    QCOMPARE(f.OD_App.defaultExt, QStringLiteral("*.Zqp"));
    QCOMPARE(f.OD_App.filter, QStringLiteral("Vozore Software *.Zqp|*.Zqp"));
    choose(*h, first);
    QCOMPARE(h->prompts->lastDialog.filter, QStringLiteral("Vozore Software *.Zqp|*.Zqp"));
    QCOMPARE(f.LB_Applikation->count(), 1);
    QCOMPARE(f.LB_Applikation->item(0)->text(), kSoftwareName);
    QCOMPARE(f.FirmwarePath, first);

    f.RB_LAN->click();
    QVERIFY(f.RB_LAN->isChecked() && !f.RB_Vozore->isChecked());
    QCOMPARE(f.OD_App.defaultExt, QStringLiteral("*.Bin"));
    QCOMPARE(f.OD_App.filter, QStringLiteral("LAN Driver *.Bin|*.Bin"));
    choose(*h, second);
    QCOMPARE(f.LB_Applikation->count(), 1);
    QCOMPARE(f.LB_Applikation->item(0)->text(), QStringLiteral("LANDRV_V03.BIN"));
    QCOMPARE(f.FirmwarePath, second);

    // Cancelling the dialog keeps the previous choice.
    h->form->setTabIndex(0);
    f.MI_OeffnenClick();
    QCOMPARE(f.LB_Applikation->item(0)->text(), QStringLiteral("LANDRV_V03.BIN"));
    QCOMPARE(f.FirmwarePath, second);
    QCOMPARE(h->prompts->log, (QStringList{"open", "open", "open"}));
    QVERIFY(h->sim.commandLog().empty());
  }

  void uploadDeliversTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("busyBeforeAck");
    QTest::newRow("software") << kSoftwareName << 1000 << 0;
    QTest::newRow("software, one byte in the last group, lower-case extension")
        << QStringLiteral("vozore_v09.zqp") << 1001 << 0;
    QTest::newRow("software, headers wrap, 85 before every 0") << kSoftwareName << 40000 << 2;
    QTest::newRow("software, one block") << kSoftwareName << 256 << 0;
    QTest::newRow("software, empty") << kSoftwareName << 0 << 0;
    QTest::newRow("LAN driver") << QStringLiteral("LANDRV_V03.BIN") << 300 << 0;
    QTest::newRow("LAN driver, short name, headers wrap, 85 before every 0")
        << QStringLiteral("L.bin") << 40000 << 1;
    QTest::newRow("LAN driver, empty") << QStringLiteral("LANDRV_V03.BIN") << 0 << 0;
  }
  void uploadDeliversTheFile() {
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, busyBeforeAck);
    const bool lan = name.endsWith(QStringLiteral("bin"), Qt::CaseInsensitive);
    sim::SimConfig config;
    config.busyBeforeAck = busyBeforeAck;
    config.clearingBusyCount = 2;
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    const Bytes file = pattern(size);
    prepare(*h, writeFile(dir, name, file), lan ? f.RB_LAN : f.RB_Vozore);

    start(*h);

    QCOMPARE(h->prompts->log, QStringList{"info: " + kFinished});
    QCOMPARE(h->sim.uploadKind(), lan ? 9 : 12);
    QVERIFY(h->sim.stats().uploadComplete);
    QCOMPARE(h->sim.uploadedFile(), file);
    QCOMPARE(h->sim.stats().violations, std::vector<std::string>{});
    const auto log = h->sim.commandLog();
    QVERIFY(!log.empty());
    QCOMPARE(log[0], announcement(lan ? 9 : 12, static_cast<std::uint32_t>(size)));
    const std::size_t blocks = size == 0 ? 0 : (lan ? 0 : 3) + (size + 255) / 256;
    QCOMPARE(log.size(), 1 + blocks);
    if (!lan && size > 0) {
      Bytes field{0, 0};
      for (int i = 0; i < 10; ++i) field.push_back(static_cast<std::uint8_t>(name.at(i).unicode()));
      QCOMPARE(h->sim.uploadedName(), field);
    }
    QCOMPARE(f.L_Bytes->text(), QString::number((size + 255) / 256 * 256));
    QCOMPARE(f.PB_Sent->value(), 100);
    // The caption changes with the second block that carries file bytes.
    QCOMPARE(f.L_Send->text(),
             size > 256 ? QStringLiteral("Bytes sent:") : QStringLiteral("Clearing memory:"));
    QVERIFY(controlsRestored(f));
  }

  // Every byte of every command, against blocks built here from the file format alone.
  void blocksOnTheWire_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::newRow("software, 1001 bytes") << kSoftwareName << 1001;
    QTest::newRow("LAN driver, 300 bytes") << QStringLiteral("LANDRV_V03.BIN") << 300;
  }
  void blocksOnTheWire() {
    QFETCH(QString, name);
    QFETCH(int, size);
    const bool lan = name.endsWith(QStringLiteral(".BIN"));
    auto h = connected();
    QVERIFY(h);
    QTemporaryDir dir;
    const Bytes file = pattern(size);
    prepare(*h, writeFile(dir, name, file), lan ? h->form->RB_LAN : h->form->RB_Vozore);
    start(*h);
    QCOMPARE(h->prompts->log, QStringList{"info: " + kFinished});

    std::vector<Bytes> expected{announcement(lan ? 9 : 12, static_cast<std::uint32_t>(size))};
    for (Bytes& block : expectedBlocks(lan, file, name.toLatin1())) expected.push_back(block);
    const auto log = h->sim.commandLog();
    QCOMPARE(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
      QVERIFY2(log[i] == expected[i], qPrintable(QStringLiteral("command %1").arg(i)));
    }
  }

  void thousandByteSoftwareFileInDetail() {
    // The figures written out by hand, so that the builder of blocksOnTheWire cannot hide a
    // misunderstanding it shares with the program.
    auto h = connected();
    QVERIFY(h);
    QTemporaryDir dir;
    const Bytes file = pattern(1000);
    prepare(*h, writeFile(dir, kSoftwareName, file), h->form->RB_Vozore);
    start(*h);
    QCOMPARE(h->prompts->log, QStringList{"info: " + kFinished});
    const auto log = h->sim.commandLog();
    QCOMPARE(log.size(), std::size_t{8});
    QCOMPARE(log[0], (Bytes{12, 0xE8, 0x03, 0x00, 0x00}));
    QCOMPARE(log[1], (Bytes{0x81, 0, 0, 'V', 'O'}));
    QCOMPARE(log[2], (Bytes{0x82, 'Z', 'O', 'R', 'E'}));
    QCOMPARE(log[3], (Bytes{0x83, '_', 'V', '0', '9'}));
    for (std::size_t b = 4; b < 8; ++b) QCOMPARE(log[b].size(), std::size_t{320});
    QCOMPARE(log[4][0], std::uint8_t{0x84});
    QCOMPARE(log[4][5], std::uint8_t{0x85});
    QCOMPARE(log[5][0], std::uint8_t{0xC4});       // Q = 68
    QCOMPARE(log[5][5 * 59], std::uint8_t{0xFF});  // Q = 127
    QCOMPARE(log[5][5 * 60], std::uint8_t{0x80});  // Q = 128 wraps
    // Last block: 232 file bytes fill 58 whole groups, then 6 groups of FF FF FF FF.
    const Bytes& last = log[7];
    QCOMPARE(Bytes(last.begin() + 5 * 57 + 1, last.begin() + 5 * 58),
             Bytes(file.begin() + 996, file.end()));
    for (std::size_t g = 58; g < 64; ++g) {
      QCOMPARE(last[g * 5], header(196 + static_cast<std::uint32_t>(g)));
      QCOMPARE(Bytes(last.begin() + static_cast<long>(g * 5 + 1),
                     last.begin() + static_cast<long>(g * 5 + 5)),
               (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    }
    QCOMPARE(h->form->L_Bytes->text(), QStringLiteral("1024"));
    QCOMPARE(h->form->PB_Sent->value(), 100);
  }

  void busyAnswersCountInTheByteLabel() {
    // Three 85s while the memory is cleared, spaced so that each comes on screen on its own (the
    // page shows progress at most ten times a second, and the clearing's ticks come every half
    // second); then 0, and the bytes show again.
    sim::SimConfig config;
    config.clearingBusyCount = 3;
    config.clearingDelayMs = 150;
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    const Bytes file = pattern(768);
    prepare(*h, writeFile(dir, kSoftwareName, file), f.RB_Vozore);

    QStringList seen;
    bool disabledMeanwhile = true;
    std::function<void()> sample = [&] {
      if (seen.isEmpty() || seen.last() != f.L_Bytes->text()) seen << f.L_Bytes->text();
      disabledMeanwhile = disabledMeanwhile && controlsDisabled(f);
      if (h->sim.commandLog().size() < 2) h->later(1, sample);
    };
    h->later(2, sample);
    start(*h);

    QCOMPARE(seen.mid(0, 4), (QStringList{"0", "1", "2", "3"}));
    QVERIFY(disabledMeanwhile);
    QCOMPARE(h->prompts->infos(), QStringList{kFinished});
    QCOMPARE(f.L_Bytes->text(), QStringLiteral("768"));  // the next 0 shows the bytes again
    QCOMPARE(h->sim.uploadedFile(), file);
    QCOMPARE(h->sim.commandLog().size(), std::size_t{7});
    QVERIFY(controlsRestored(f));
  }

  // An 85 answering a data block counts on top of the bytes sent: the device answers the last of
  // three data blocks with 85 (late enough to come on screen) and then says nothing more.
  void aBusyBlockAnswerCountsOnTop() {
    sim::SimConfig config;
    config.failAtBlock = 5;
    config.failCode = 85;
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    prepare(*h, writeFile(dir, kSoftwareName, pattern(768)), f.RB_Vozore);
    sim::DeviceSimulator& device = h->sim;
    std::atomic<int> dataBlocks{0};
    h->sim.setCommandListener([&](const Bytes& command) {
      // Takes effect from the next command on: the last data block.
      if (command.size() == 320 && ++dataBlocks == 2) {
        sim::SimConfig late = device.config();
        late.delayNextAnswerMs = 200;
        device.setConfig(late);
      }
    });
    bool waiting = false;
    // The bytes of two data blocks acknowledged, and the 85 to the third on top.
    h->when([&] { return f.L_Bytes->text() == QStringLiteral("513"); },
            [&] {
              waiting = f.operationRunning() && controlsDisabled(f);
              f.timeOutNow();
            });
    start(*h);
    h->sim.setCommandListener(nullptr);
    QVERIFY(waiting);
    QCOMPARE(h->prompts->infos(), QStringList{kTimeout});
    QCOMPARE(f.L_Bytes->text(), QStringLiteral("513"));
    QCOMPARE(h->sim.commandLog().size(), std::size_t{7});
    QVERIFY(controlsRestored(f));
  }

  // Every busy answer restarts the five-second time-out: the device answers 85 after 2.6 s of
  // clearing, 85 again 2.6 s later and 0 another 2.6 s later, 5.2 s after the first 85.
  void aBusyAnswerRestartsTheTimeout() {
    sim::SimConfig config;
    config.clearingBusyCount = 2;
    config.clearingDelayMs = 2600;
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    const Bytes file = pattern(300);
    prepare(*h, writeFile(dir, kSoftwareName, file), f.RB_Vozore);
    f.B_StartClick();  // no guard: the waits here are the subject
    QCOMPARE(h->prompts->infos(), QStringList{kFinished});
    QCOMPARE(h->sim.uploadedFile(), file);
    QVERIFY(controlsRestored(f));
  }

  // Closing during an upload asks first; No lets the upload finish, and afterwards closing asks
  // nothing.
  void closingDuringAnUploadAsksFirst() {
    sim::SimConfig config;
    config.latencyUs = 3000;  // the upload is still under way when the close comes
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    f.show();
    QTemporaryDir dir;
    const Bytes file = pattern(4000);
    prepare(*h, writeFile(dir, kSoftwareName, file), f.RB_Vozore);
    bool stillOpen = false;
    h->when([&] { return h->sim.commandLog().size() >= 4; },
            [&] {
              h->prompts->answers = {false};
              f.close();
              stillOpen = f.isVisible() && !f.Closing;
            });
    start(*h);
    QVERIFY(stillOpen);
    QCOMPARE(h->prompts->log.filter("ask: A firmware upload is running.").size(), 1);
    QCOMPARE(h->prompts->infos(), QStringList{kFinished});
    QCOMPARE(h->sim.uploadedFile(), file);
    const int before = h->prompts->log.size();
    f.close();
    QCOMPARE(h->prompts->log.size(), before);
    QVERIFY(f.Closing);
  }

  void refusalsEndTheUpload_data() {
    QTest::addColumn<bool>("lan");
    QTest::addColumn<int>("announceAnswer");
    QTest::addColumn<int>("failAtBlock");
    QTest::addColumn<int>("failCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bytesLabel");
    QTest::addColumn<int>("commands");
    const QString queue = QStringLiteral("NACK_RX_Queue: Configuration can not be saved!");
    QTest::newRow("announcement answered 0") << false << 0 << -1 << -1 << queue << "0" << 1;
    QTest::newRow("announcement answered 85") << false << 85 << -1 << -1 << queue << "0" << 1;
    QTest::newRow("announcement refused") << false << 3 << -1 << -1 << kCannotLoad << "0" << 1;
    QTest::newRow("name block refused") << false << 90 << 1 << 3 << kCannotLoad << "0" << 3;
    QTest::newRow("data block refused") << false << 90 << 4 << 6 << kCannotLoad << "256" << 6;
    QTest::newRow("LAN block refused") << true << 90 << 2 << 1 << kCannotLoad << "512" << 4;
    QTest::newRow("90 while sending")
        << false << 90 << 4 << 90 << QStringLiteral("Exception caused by device driver!") << "0"
        << 6;
  }
  void refusalsEndTheUpload() {
    QFETCH(bool, lan);
    QFETCH(int, announceAnswer);
    QFETCH(int, failAtBlock);
    QFETCH(int, failCode);
    QFETCH(QString, text);
    QFETCH(QString, bytesLabel);
    QFETCH(int, commands);
    sim::SimConfig config;
    config.announceAnswer = announceAnswer;
    config.failAtBlock = failAtBlock;
    config.failCode = failCode;
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    const QString name = lan ? QStringLiteral("LANDRV_V03.BIN") : kSoftwareName;
    prepare(*h, writeFile(dir, name, pattern(2000)), lan ? f.RB_LAN : f.RB_Vozore);
    start(*h);
    QCOMPARE(h->prompts->log, QStringList{"info: " + text});
    QCOMPARE(f.L_Bytes->text(), bytesLabel);
    // Nothing is retried and nothing follows the refused message.
    QTest::qWait(50);
    QCOMPARE(h->sim.commandLog().size(), static_cast<std::size_t>(commands));
    QVERIFY(controlsRestored(f));
  }

  void silenceTimesOut_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("failAtBlock");
    QTest::addColumn<int>("commands");
    QTest::addColumn<QString>("bytesShown");  // while the device is silent
    QTest::newRow("announcement unanswered") << true << -1 << 1 << "0";
    QTest::newRow("data block unanswered") << false << 5 << 7 << "512";
  }
  void silenceTimesOut() {
    QFETCH(bool, silent);
    QFETCH(int, failAtBlock);
    QFETCH(int, commands);
    QFETCH(QString, bytesShown);
    sim::SimConfig config;
    config.silent = silent;
    config.failAtBlock = failAtBlock;
    config.failCode = -1;
    auto h = connected();
    QVERIFY(h);
    h->sim.setConfig(config);  // a silent device could not have been synchronised
    TFMain& f = *h->form;
    QTemporaryDir dir;
    prepare(*h, writeFile(dir, kSoftwareName, pattern(2000)), f.RB_Vozore);
    bool waiting = false;
    QString shownWhileSilent;
    // The bytes of the last acknowledged block are on screen while the device is silent.
    h->when([&] { return h->sim.commandLog().size() == static_cast<std::size_t>(commands); },
            [&] {
              h->later(300, [&] {
                shownWhileSilent = f.L_Bytes->text();
                waiting = f.operationRunning() && controlsDisabled(f);
                f.timeOutNow();
              });
            });
    start(*h);
    QVERIFY(waiting);
    QCOMPARE(shownWhileSilent, bytesShown);
    QCOMPARE(h->prompts->log, QStringList{"info: " + kTimeout});
    QCOMPARE(h->sim.commandLog().size(), static_cast<std::size_t>(commands));
    QCOMPARE(f.L_Bytes->text(), bytesShown);
    QVERIFY(controlsRestored(f));
  }

  void clearingThatNeverEndsGivesUpAtThe120thTick() {
    sim::SimConfig config;
    config.clearingBusyCount = 0;
    config.clearingDelayMs = 60000;  // the 0 that ends the clearing comes far too late
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    prepare(*h, writeFile(dir, kSoftwareName, pattern(2000)), f.RB_Vozore);
    // Once the device clears its memory, every time-out is a tick: run them all at once.
    bool ticking = false;
    std::function<void()> tick = [&] {
      if (!f.operationRunning()) return;
      f.timeOutNow();
      h->later(1, tick);
    };
    h->when([&] { return f.L_Send->text() == QStringLiteral("Clearing memory:"); },
            [&] {
              ticking = f.operationRunning() && controlsDisabled(f);
              tick();
            });
    start(*h);
    QVERIFY(ticking);
    // The figure counts the ticks; the upload gives up with the 120th.
    QCOMPARE(f.L_Bytes->text(), QStringLiteral("120"));
    QCOMPARE(h->prompts->log, QStringList{"info: " + kCannotLoad});
    QCOMPARE(h->sim.commandLog().size(), std::size_t{1});
    QVERIFY(controlsRestored(f));
  }

  void questionsAnsweredNoSendNothing_data() {
    QTest::addColumn<int>("lanVersion");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<bool>("uploads");
    QTest::newRow("older firmware, No")
        << 3 << "VOZORE_V08.ZQP" << QList<bool>{false} << QStringList{kOlderQuestion} << false;
    QTest::newRow("older firmware Yes, Vx09 No")
        << 3 << "VOZORE_V08.ZQP" << QList<bool>{true, false}
        << QStringList{kOlderQuestion, kVx09Question} << false;
    QTest::newRow("V03 No") << 2 << "VOZORE_V09.ZQP" << QList<bool>{false}
                            << QStringList{kV03Question} << false;
    QTest::newRow("both Yes") << 3 << "VOZORE_V08.ZQP" << QList<bool>{true, true}
                              << QStringList{kOlderQuestion, kVx09Question} << true;
    QTest::newRow("newer file, old LAN driver, Yes")
        << 2 << "VOZORE_V10.ZQP" << QList<bool>{true} << QStringList{kV03Question} << true;
  }
  void questionsAnsweredNoSendNothing() {
    QFETCH(int, lanVersion);
    QFETCH(QString, name);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, questions);
    QFETCH(bool, uploads);
    sim::SimConfig config;
    config.lanVersion = static_cast<std::uint8_t>(lanVersion);
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    prepare(*h, writeFile(dir, name, pattern(300)), f.RB_Vozore);
    for (bool answer : answers) h->prompts->answers.push_back(answer);
    h->prompts->defaultAnswer = false;
    start(*h);
    QStringList asked;
    for (const QString& question : questions) asked << "ask: " + question;
    if (uploads) asked << "info: " + kFinished;
    QCOMPARE(h->prompts->log, asked);
    QCOMPARE(hasAnnouncement(h->sim.commandLog()), uploads);
    QCOMPARE(f.L_Bytes->text(), uploads ? QStringLiteral("512") : QStringLiteral("0"));
    QVERIFY(controlsRestored(f));
  }

  void startChecksStopBeforeSending_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("text");  // the whole text, or a part of it after "~"
    QTest::newRow("no file chosen") << "no file" << kNoFile;
    QTest::newRow("file gone since") << "file gone" << kNoFile;
    QTest::newRow("no connection") << "no connection" << kNoFile;
    QTest::newRow("mixed-case extension") << "VOZORE_V09.Zqp"
                                          << "No  *.ZQP File!";
    QTest::newRow("software file for the LAN driver") << "LAN:VOZORE_V09.ZQP"
                                                      << "No  *.BIN File!";
    QTest::newRow("no kind chosen") << "none:VOZORE_V09.ZQP"
                                    << "No Target selected!";
    QTest::newRow("the dialog's current file decides") << "dialog moved on"
                                                       << "No  *.ZQP File!";
    QTest::newRow("name too short for a version") << "V09.ZQP"
                                                  << "~too short";
    QTest::newRow("version not a digit") << "VOZORE_V0X.ZQP"
                                         << "~digit";
    QTest::newRow("identification missing") << "no identification"
                                            << "~Synchronize";
    QTest::newRow("unreadable file") << "unreadable"
                                     << "~cannot be read";
  }
  void startChecksStopBeforeSending() {
    QFETCH(QString, situation);
    QFETCH(QString, text);
    auto h = connected();
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    QRadioButton* kind = f.RB_Vozore;
    QString fileName = kSoftwareName;
    if (situation.startsWith(QStringLiteral("LAN:"))) {
      kind = f.RB_LAN;
      fileName = situation.mid(4);
    } else if (situation.startsWith(QStringLiteral("none:"))) {
      kind = nullptr;
      fileName = situation.mid(5);
    } else if (situation.contains('.')) {
      fileName = situation;
    }
    if (kind) kind->click();
    if (situation == "unreadable") {
      QVERIFY(QDir(dir.path()).mkdir(kSoftwareName));  // a folder where the file should be
      choose(*h, dir.filePath(kSoftwareName));
    } else if (situation != "no file") {
      choose(*h, writeFile(dir, fileName, pattern(300)));
    }
    if (situation == "file gone") QVERIFY(QFile::remove(f.FirmwarePath));
    if (situation == "no connection") f.CB_WLAN->setChecked(false);
    if (situation == "no identification") f.EWLANDevice->setText(QStringLiteral("LAN V03"));
    if (situation == "dialog moved on") f.OD_App.fileName = dir.filePath("slots.Mem");
    h->prompts->log.clear();
    const QString before = f.L_Bytes->text();

    start(*h);

    const QStringList infos = h->prompts->infos();
    QCOMPARE(h->prompts->log.size(), 1);
    QCOMPARE(infos.size(), 1);
    if (text.startsWith('~')) {
      QVERIFY2(infos[0].contains(text.mid(1)), qPrintable(infos[0]));
    } else {
      QCOMPARE(infos[0], text);
    }
    QTest::qWait(20);
    QVERIFY(h->sim.commandLog().empty());
    QCOMPARE(f.L_Bytes->text(), before);
    QVERIFY(f.B_Start->isEnabled() && f.B_Sync->isEnabled() && f.PC_main->isEnabled());
  }

  // The device drops the link after taking command k (the announcement is command 1): the
  // upload ends at once with its own message, nothing of it goes out on the new connection, and
  // the new connection is synchronised only after the upload has ended.
  void aDropEndsTheUpload_data() {
    QTest::addColumn<int>("dropAfter");
    QTest::newRow("at the announcement") << 1;
    QTest::newRow("at the first block") << 2;
    QTest::newRow("at a data block") << 6;
    QTest::newRow("at the last block") << 11;
  }
  void aDropEndsTheUpload() {
    QFETCH(int, dropAfter);
    auto h = connected();
    QVERIFY(h);
    TFMain& f = *h->form;
    QTemporaryDir dir;
    prepare(*h, writeFile(dir, kSoftwareName, pattern(2000)), f.RB_Vozore);  // 11 commands
    std::atomic<int> commands{0};
    sim::DeviceSimulator& device = h->sim;
    h->sim.setCommandListener([&](const Bytes&) {
      if (++commands == dropAfter) device.dropConnection();
    });
    std::size_t probesAtReport = 99;
    h->prompts->onInformation = [&] { probesAtReport = h->commandsStartingWith(85); };
    start(*h);
    h->prompts->onInformation = nullptr;
    h->sim.setCommandListener(nullptr);
    QCOMPARE(h->prompts->infos(), QStringList{"Connection to the device lost!"});
    QVERIFY(controlsRestored(f));
    QVERIFY(!h->sim.stats().uploadComplete);
    QCOMPARE(probesAtReport, std::size_t{0});  // no synchronisation inside the upload
    f.EWLANDevice->clear();
    QVERIFY(h->waitSynchronised());
    // After the drop, only the synchronisation's probe and identification request.
    const auto log = h->sim.commandLog();
    QCOMPARE(log.size(), static_cast<std::size_t>(dropAfter) + 2);
    QCOMPARE(log[dropAfter], Bytes{85});
    QCOMPARE(log[dropAfter + 1], Bytes{18});
  }

  // The window closes once the device has taken `commands` commands: while it clears its
  // memory, or as the answer to the last of them arrives (20 ms late).
  void closingDuringTheUpload_data() {
    QTest::addColumn<int>("commands");
    QTest::addColumn<bool>("answerAtClose");
    QTest::newRow("while the memory is cleared") << 1 << false;
    QTest::newRow("before the announcement's late answer") << 1 << true;
    QTest::newRow("before a block's late answer") << 6 << true;
  }
  void closingDuringTheUpload() {
    QFETCH(int, commands);
    QFETCH(bool, answerAtClose);
    sim::SimConfig config;
    config.clearingBusyCount = 0;
    config.clearingDelayMs = answerAtClose ? 0 : 60000;
    auto h = connected(config);
    QVERIFY(h);
    TFMain& f = *h->form;
    f.show();
    QTemporaryDir dir;
    prepare(*h, writeFile(dir, kSoftwareName, pattern(2000)), f.RB_Vozore);
    sim::DeviceSimulator& device = h->sim;
    // The answer comes after the close, however slow the machine: the cancelled upload must let
    // it go by and send nothing more.
    constexpr int kLateMs = 300;
    const auto delayNextAnswer = [&device] {
      sim::SimConfig late = device.config();
      late.delayNextAnswerMs = kLateMs;
      device.setConfig(late);
    };
    std::atomic<int> taken{0};
    if (answerAtClose && commands == 1) delayNextAnswer();
    if (answerAtClose && commands > 1) {
      h->sim.setCommandListener([&](const Bytes&) {
        if (++taken == commands - 1) delayNextAnswer();
      });
    }
    h->when(
        [&] {
          return h->sim.commandLog().size() == static_cast<std::size_t>(commands) &&
                 (answerAtClose || f.L_Send->text() == QStringLiteral("Clearing memory:"));
        },
        [&] { f.close(); });
    QElapsedTimer clock;
    clock.start();
    f.B_StartClick();
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(f.Closing);
    // The question before closing during an upload, and no box after it, not even one for a
    // send on the link that is going down.
    QCOMPARE(h->prompts->log.size(), 1);
    QVERIFY2(h->prompts->log[0].startsWith("ask: A firmware upload is running."),
             qPrintable(h->prompts->log.join(" / ")));
    if (answerAtClose) QTest::qWait(kLateMs + 50);  // the late answer has come and gone
    QCOMPARE(h->sim.commandLog().size(), static_cast<std::size_t>(commands));
    h->sim.setCommandListener(nullptr);
    h->form.reset();
  }
};

QTEST_MAIN(TestFirmware)
#include "tst_firmware.moc"
