// The memory-slot page and the live-view buttons (shown with --all-pages) against the simulator.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "Recordings.h"
#include "UiHarness.h"
#include "link/Wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kTable = 16128;

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Bytes tableOf(const TFMain& f) {
  Bytes all = f.slotPage.table.toVector();
  all.resize(std::min(all.size(), kTable));
  return all;
}

QString cell(const TFMain& f, int row, int column) {
  const QTableWidgetItem* item = f.SG_Speicher->item(row, column);
  return item ? item->text() : QString();
}

// The one line of "Datei:" (empty when it has none).
QString source(const TFMain& f) {
  const QListWidgetItem* item = f.LB_Speicher->item(0);
  return item ? item->text() : QString();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// A record whose every shown field is set, for checking the grid's texts.
Bytes recordWith(std::int32_t frequency, std::uint16_t unsignedValue, std::int16_t signedValue) {
  Bytes r(256, 0);
  const char name[] = "Probe";
  std::copy(name, name + 5, r.begin() + 18);
  wire::writeLe32(r.data() + 156, static_cast<std::uint32_t>(frequency));
  wire::writeLe16(r.data() + 204, unsignedValue);
  wire::writeLe16(r.data() + 202, static_cast<std::uint16_t>(signedValue));
  return r;
}

// The window with all pages shown, on the memory-slot page, synchronised with the simulator.
struct SlotSetup {
  explicit SlotSetup(sim::SimConfig config = {}) : h(std::move(config)) {
    h.form->showAllPages();
    ok = h.waitSynchronised();
    h.form->PC_main->setCurrentWidget(h.form->TS_Speicher);
  }
  bool buttonsEnabled() const {
    return h.form->B_Laden->isEnabled() && h.form->B_Speichern->isEnabled();
  }
  Harness h;
  bool ok = false;
};

}  // namespace

class TestSlots : public QObject {
  Q_OBJECT

 private slots:
  // With all pages shown the Recorder is the fifth tab, and records still reach its treatment
  // exactly when it is the page shown.
  void allPagesKeepTheRouting() {
    sim::SimConfig config;
    sim::SimRecording r;
    r.name = {'R'};
    r.data.assign(4096, 0x11);
    config.recordings = {r};
    SlotSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QCOMPARE(f.PC_main->count(), 5);
    for (int i = 0; i < 5; ++i) QVERIFY(f.PC_main->isTabVisible(i));
    // Off the Recorder page the probe's answer is a synchronisation's answer ...
    f.EWLANDevice->clear();
    f.B_SyncClick();
    QTRY_COMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QVERIFY(f.CB_Konfiguration->isChecked());
    // ... on it, a Recorder record: the synchronisation gets no answer it takes.
    f.PC_main->setCurrentWidget(f.TS_Recorder);
    QCOMPARE(f.tabIndex(), 4);
    const auto writes = s.h.sim.stats().answerWrites;
    s.h.when([&] { return s.h.sim.stats().answerWrites > writes; },
             [&] { s.h.later(200, [&] { f.timeOutNow(); }); });
    s.h.sim.clearLog();
    f.B_SyncClick();
    QVERIFY(!f.CB_Konfiguration->isChecked());
    QCOMPARE(s.h.sim.commandLog(), std::vector<Bytes>{{85}});
    // The recording list arrives there.
    f.B_ListClick();
    QVERIFY(f.SG_Files->item(0, 0));
    QCOMPARE(f.SG_Files->item(0, 0)->text(), QStringLiteral("R"));
    QCOMPARE(s.h.prompts->infos(), QStringList{"List loaded successfully!"});
    // Closing on the Recorder page leaves it, as it does with the default tabs.
    f.close();
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Download);
  }

  void fullRead() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    s.h.sim.clearLog();
    f.B_LadenClick();
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("16128  OK!"));
    QCOMPARE(source(f), QStringLiteral("Read from ZAQ74!"));
    QCOMPARE(f.LB_Speicher->count(), 1);
    QVERIFY(s.buttonsEnabled());
    QCOMPARE(f.slotPage.table.size(), kTable);
    QVERIFY(f.slotPage.table.toVector() == s.h.sim.slotTable());
    const auto log = s.h.sim.commandLog();
    QCOMPARE(log.size(), std::size_t{63});
    for (const auto& command : log) QCOMPARE(command, Bytes{16});
    // The simulator's slot n is named "Slot NN" and has the digit n % 16.
    for (int row : {1, 15, 16, 63}) {
      QCOMPARE(cell(f, row, 1), QStringLiteral("Slot %1").arg(row, 2, 10, QLatin1Char('0')) +
                                    QString(10, QLatin1Char(' ')));
    }
    QCOMPARE(cell(f, 1, 11), QStringLiteral("1"));
    QCOMPARE(cell(f, 15, 11), QStringLiteral("15"));
    QCOMPARE(cell(f, 16, 11), QStringLiteral("0"));
    QCOMPARE(cell(f, 63, 11), QStringLiteral("15"));
    QVERIFY(s.h.prompts->infos().isEmpty());
  }

  // The 5th write is refused with code 3: four slots are written, the count stays at 1024.
  void writeFailingAtTheFifthSlot() {
    sim::SimConfig config;
    config.slotWriteFailAt = 4;
    config.slotWriteFailCode = 3;
    SlotSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_LadenClick();
    // Change the table so that what the device stores can be told apart.
    f.slotPage.table.seek(0);
    const Bytes ones(kTable, 0x5A);
    QVERIFY(f.slotPage.table.write(ones.data(), ones.size()));
    s.h.sim.clearLog();
    f.B_SpeichernClick();
    QCOMPARE(s.h.prompts->infos(),
             QStringList{"Error on saving!\nStopped at slot 5 of 63: slots 1 to 4 were written."});
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("1024"));
    QVERIFY(s.buttonsEnabled());
    const auto log = s.h.sim.commandLog();
    QCOMPARE(log.size(), std::size_t{5});
    for (std::size_t i = 0; i < log.size(); ++i) {
      QCOMPARE(log[i].size(), std::size_t{260});
      QCOMPARE(log[i][0], std::uint8_t{17});
      QCOMPARE(log[i][1], static_cast<std::uint8_t>(i + 1));
      QVERIFY(
          std::all_of(log[i].begin() + 4, log[i].end(), [](std::uint8_t b) { return b == 0x5A; }));
    }
    const Bytes device = s.h.sim.slotTable();
    QVERIFY(std::all_of(device.begin(), device.begin() + 4 * 256,
                        [](std::uint8_t b) { return b == 0x5A; }));
    QVERIFY(!std::all_of(device.begin() + 4 * 256, device.begin() + 5 * 256,
                         [](std::uint8_t b) { return b == 0x5A; }));
  }

  void fullWriteAndClear() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_LadenClick();
    const Bytes before = tableOf(f);
    const QString firstName = cell(f, 1, 1);
    f.B_SpeichernClick();
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("16128  OK!"));
    QVERIFY(s.h.sim.slotTable() == before);

    // Clearing asks first; No sends nothing.
    s.h.sim.clearLog();
    s.h.prompts->answers = {false};
    f.B_LoeschenClick();
    QCOMPARE(s.h.sim.commandLog().size(), std::size_t{0});
    s.h.prompts->answers = {true};
    f.B_LoeschenClick();
    QCOMPARE(s.h.prompts->log.filter("ask: ").size(), 2);
    const auto log = s.h.sim.commandLog();
    QCOMPARE(log.size(), std::size_t{63});
    for (std::size_t i = 0; i < log.size(); ++i) {
      QCOMPARE(log[i].size(), std::size_t{260});
      QCOMPARE(log[i][0], std::uint8_t{17});
      QCOMPARE(log[i][1], static_cast<std::uint8_t>(i + 1));
      QVERIFY(std::all_of(log[i].begin() + 2, log[i].end(), [](std::uint8_t b) { return b == 0; }));
    }
    const auto table = s.h.sim.slotTable();
    QVERIFY(std::all_of(table.begin(), table.end(), [](std::uint8_t b) { return b == 0; }));
    // Only the device changed: the table and the grid keep the slots.
    QVERIFY(tableOf(f) == before);
    QCOMPARE(cell(f, 1, 1), firstName);
    QVERIFY(s.h.prompts->infos().isEmpty());
  }

  // A block shorter than its 264 bytes is no answer, and one naming no slot is stored nowhere:
  // neither shows in the grid or the byte count.
  void faultySlotBlocksShowNothing_data() {
    QTest::addColumn<int>("payload");
    QTest::addColumn<int>("slotNumber");
    QTest::addColumn<QString>("report");
    // Blocks naming no slot are answers, but leave every slot unread: no table to write back.
    const QString stopped = QStringLiteral(
        "Error on reading!\nStopped at slot 1 of 63: no slot was read. Read all slots again "
        "before writing them to the ZAQ74.");
    QTest::newRow("256-byte block") << 256 << -1 << stopped;
    QTest::newRow("slot 64") << 0 << 64 << stopped;
    QTest::newRow("slot 0") << 0 << 0 << stopped;
  }
  void faultySlotBlocksShowNothing() {
    QFETCH(int, payload);
    QFETCH(int, slotNumber);
    QFETCH(QString, report);
    sim::SimConfig config;
    config.slotBlockPayload = static_cast<std::size_t>(payload);
    config.slotNumberOverride = slotNumber;
    SlotSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    // A cut block leaves the read waiting for its slot: the time-out ends it. Blocks naming no
    // slot answer every request, and the time-out comes only once all 63 are answered (before,
    // it would stop a read that is still going, however slowly).
    const std::size_t answered = payload > 0 ? 1 : 63;
    s.h.when([&] { return s.h.sim.stats().slotBlocks >= answered; },
             [&] { s.h.later(200, [&] { f.timeOutNow(); }); });
    f.B_LadenClick();
    QCOMPARE(s.h.prompts->infos(), report.isEmpty() ? QStringList() : QStringList{report});
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("0"));
    for (int row = 1; row <= 63; ++row) QVERIFY(cell(f, row, 1).isEmpty());
    QVERIFY(s.buttonsEnabled());
    QVERIFY(!f.slotPage.tableValid());
  }

  // Names and digits typed into the grid reach the table when the cell is left.
  void editingReachesTheTable() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_LadenClick();
    f.SG_Speicher->setCurrentCell(5, 1);
    QVERIFY(f.SG_Speicher->item(5, 1));
    f.SG_Speicher->item(5, 1)->setText(QStringLiteral("ABC"));
    f.SG_Speicher->setCurrentCell(5, 2);
    QCOMPARE(cell(f, 5, 1), QStringLiteral("ABC") + QString(14, QLatin1Char(' ')));
    const Bytes table = tableOf(f);
    const Bytes name(table.begin() + 1042, table.begin() + 1059);
    Bytes want = {'A', 'B', 'C'};
    want.resize(17, ' ');
    QCOMPARE(name, want);
    // Columns 2 to 10 take no edits and write nothing.
    QCOMPARE(f.SG_Speicher->editTriggers(), QAbstractItemView::NoEditTriggers);

    const struct {
      const char* typed;
      std::uint8_t byte;
    } digits[] = {{"7", 0xC7}, {"x", 0xC8}, {"12", 0xC1}};
    for (const auto& digit : digits) {
      f.SG_Speicher->setCurrentCell(1, 11);
      QVERIFY(f.SG_Speicher->editTriggers() != QAbstractItemView::NoEditTriggers);
      QVERIFY(f.SG_Speicher->item(1, 11));
      f.SG_Speicher->item(1, 11)->setText(QString::fromLatin1(digit.typed));
      f.SG_Speicher->setCurrentCell(2, 11);
      QCOMPARE(tableOf(f)[1], digit.byte);
      QCOMPARE(cell(f, 1, 11), QString::fromLatin1(digit.typed));
    }
    // An emptied cell is never copied.
    f.SG_Speicher->setCurrentCell(3, 1);
    QVERIFY(f.SG_Speicher->item(3, 1));
    f.SG_Speicher->item(3, 1)->setText(QString());
    const Bytes kept = tableOf(f);
    f.SG_Speicher->setCurrentCell(3, 2);
    QVERIFY(tableOf(f) == kept);
  }

  // Read, edit a name, write back: the device then holds what the grid shows.
  void editedNameReachesTheDevice() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_LadenClick();
    f.SG_Speicher->setCurrentCell(3, 1);
    QVERIFY(f.SG_Speicher->item(3, 1));
    f.SG_Speicher->item(3, 1)->setText(QString::fromUtf8("Kurzwelle \u00dc"));
    f.SG_Speicher->setCurrentCell(3, 2);
    f.B_SpeichernClick();
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("16128  OK!"));
    const Bytes device = s.h.sim.slotTable();
    const Bytes name(device.begin() + 2 * 256 + 18, device.begin() + 2 * 256 + 35);
    Bytes want = {'K', 'u', 'r', 'z', 'w', 'e', 'l', 'l', 'e', ' ', 0xDC};
    want.resize(17, ' ');
    QCOMPARE(name, want);
    QVERIFY(device == tableOf(f));
    QCOMPARE(cell(f, 3, 1), QString::fromUtf8("Kurzwelle \u00dc      "));
  }

  void memoryFiles() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    f.B_LadenClick();
    const Bytes table = tableOf(f);
    const QString saved = dir.filePath("slots.Mem");
    s.h.prompts->files = {saved};
    f.MI_SpeichernClick();
    QCOMPARE(f.SD_Datei.filter, QStringLiteral("Speicherplatz-Datei *.Mem|*.Mem"));
    QCOMPARE(readAll(saved), QByteArray(reinterpret_cast<const char*>(table.data()), 16128));
    QCOMPARE(source(f), QStringLiteral("slots.Mem"));

    // A 20000-byte file of other slots opens whole: the rows show its first 16128 bytes, a save
    // writes all 20000 back.
    QByteArray big(20000, 0);
    for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(table[i % table.size()]);
    for (int slot = 1; slot <= 63; ++slot) {
      const QByteArray name = QStringLiteral("Datei %1").arg(64 - slot).toLatin1();
      big.replace((slot - 1) * 256 + 18, 17, name.leftJustified(17, ' '));
      big[(slot - 1) * 256 + 1] = static_cast<char>(0xC0 | ((slot + 5) % 16));
    }
    const QString bigPath = dir.filePath("big.Mem");
    writeFile(bigPath, big);
    f.B_Speichern->setEnabled(false);
    s.h.prompts->files = {bigPath};
    f.MI_OeffnenClick();
    QCOMPARE(f.OD_App.filter, QStringLiteral("Memory file *.Mem|*.Mem"));
    QCOMPARE(f.slotPage.table.size(), std::size_t{20000});
    QVERIFY(f.B_Speichern->isEnabled());
    QCOMPARE(source(f), QStringLiteral("big.Mem"));
    QCOMPARE(cell(f, 1, 1), QStringLiteral("Datei 63         "));
    QCOMPARE(cell(f, 1, 11), QStringLiteral("6"));
    QCOMPARE(cell(f, 63, 1), QStringLiteral("Datei 1          "));
    QCOMPARE(cell(f, 63, 11), QStringLiteral("4"));
    QVERIFY(s.h.prompts->infos().isEmpty());
    const QString again = dir.filePath("again.Mem");
    s.h.prompts->files = {again};
    f.MI_SpeichernClick();
    QCOMPARE(readAll(again), big);

    // Reading from the device after it leaves exactly the table: a .Mem saved then is 16128
    // bytes, the device's slots.
    f.B_LadenClick();
    QCOMPARE(f.slotPage.table.size(), kTable);
    s.h.prompts->files = {again};
    f.MI_SpeichernClick();
    QCOMPARE(readAll(again), QByteArray(reinterpret_cast<const char*>(table.data()), 16128));

    // The File menu does nothing on the Recorder page.
    f.PC_main->setCurrentWidget(f.TS_Recorder);
    const int dialogs = s.h.prompts->log.size();
    f.MI_SpeichernClick();
    f.MI_OeffnenClick();
    QCOMPARE(s.h.prompts->log.size(), dialogs);
  }

  // A recording copied between reading the slots and writing them never reaches the device's
  // slots or a memory file: the slot table is not the recording's memory.
  void aRecordingCopyLeavesTheSlotTableAlone() {
    sim::SimConfig config;
    config.recordings = sim::demoRecordings();
    SlotSetup s(config);
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    f.B_LadenClick();
    const Bytes device = s.h.sim.slotTable();
    QVERIFY(tableOf(f) == device);

    f.PC_main->setCurrentWidget(f.TS_Recorder);
    f.showRecorderFolder(dir.path());
    f.B_ListClick();
    f.SG_Files->setCurrentCell(0, 0);
    f.B_FilesClick();
    QCOMPARE(s.h.prompts->infos(),
             QStringList({"List loaded successfully!", "File loaded successfully!"}));
    QVERIFY(QFileInfo(dir.filePath("File0.WAV")).size() > qint64(kTable));  // longer than it

    f.PC_main->setCurrentWidget(f.TS_Speicher);
    const QString saved = dir.filePath("after.Mem");
    s.h.prompts->files = {saved};
    f.MI_SpeichernClick();
    QCOMPARE(readAll(saved), QByteArray(reinterpret_cast<const char*>(device.data()), 16128));
    s.h.sim.clearLog();
    f.B_SpeichernClick();
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("16128  OK!"));
    QCOMPARE(s.h.sim.commandLog().size(), std::size_t{63});
    QVERIFY(s.h.sim.slotTable() == device);
  }

  // A lost link, a time-out or a refusal ends a slot operation with its failure and the slot it
  // reached; a read that stopped midway leaves a table that is neither written nor saved.
  void aSlotOperationThatStopsSaysWhere_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("stopAt");  // the command (from 0) that gets no answer
    QTest::addColumn<bool>("drop");   // the link drops there; else the time-out ends it
    QTest::addColumn<QString>("report");
    const QString lost = QStringLiteral("Connection to the device lost!\n");
    const QString reread =
        QStringLiteral(" Read all slots again before writing them to the ZAQ74.");
    QTest::newRow("read, lost at slot 1")
        << "read" << 0 << true << lost + "Stopped at slot 1 of 63: no slot was read." + reread;
    QTest::newRow("read, lost at slot 30")
        << "read" << 29 << true
        << lost + "Stopped at slot 30 of 63: slots 1 to 29 were read." + reread;
    QTest::newRow("read, time-out at slot 63")
        << "read" << 62 << false
        << "Error on reading!\nStopped at slot 63 of 63: slots 1 to 62 were read." + reread;
    QTest::newRow("write, lost at slot 2")
        << "write" << 1 << true << lost + "Stopped at slot 2 of 63: slot 1 was written.";
    QTest::newRow("write, time-out at slot 40")
        << "write" << 39 << false
        << "Error on saving!\nStopped at slot 40 of 63: slots 1 to 39 were written.";
    QTest::newRow("clear, lost at slot 30")
        << "clear" << 29 << true << lost + "Stopped at slot 30 of 63: slots 1 to 29 were cleared.";
  }
  void aSlotOperationThatStopsSaysWhere() {
    QFETCH(QString, operation);
    QFETCH(int, stopAt);
    QFETCH(bool, drop);
    QFETCH(QString, report);
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    if (operation != "read") f.B_LadenClick();
    sim::SimConfig config = s.h.sim.config();
    if (operation == "read") {
      config.slotSilentAt = stopAt;
    } else {
      config.slotWriteFailAt = stopAt;
      config.slotWriteFailCode = -1;
    }
    s.h.sim.setConfig(config);
    s.h.sim.clearLog();
    // Once the command that stays unanswered is there, the link drops or the time-out runs out.
    s.h.when([&] { return s.h.sim.commandCount() >= static_cast<std::size_t>(stopAt + 1); },
             [&] { drop ? s.h.sim.dropConnection() : f.timeOutNow(); });
    if (operation == "read") {
      f.B_LadenClick();
    } else if (operation == "write") {
      f.B_SpeichernClick();
    } else {
      f.B_LoeschenClick();
    }
    QCOMPARE(s.h.prompts->infos(), QStringList{report});
    QCOMPARE(f.L_Outcome->text(), report.section(QLatin1Char('\n'), 0, 0));
    QVERIFY(s.buttonsEnabled());
    const std::uint8_t code = operation == "read" ? 16 : 17;
    QCOMPARE(s.h.commandsStartingWith(code), static_cast<std::size_t>(stopAt + 1));
    if (operation != "read") return;

    QCOMPARE(source(f), report.section(QLatin1Char('\n'), 0, 0));
    // Nothing of the incomplete table goes to the device or into a file. The indicator may
    // still show the link that went: wait for the next one.
    if (drop) QVERIFY(s.h.waitFor([&] { return s.h.sim.stats().connections >= 2; }));
    QVERIFY(s.h.waitSynchronised());
    s.h.sim.clearLog();
    s.h.prompts->files = {QStringLiteral("never.Mem")};
    f.MI_SpeichernClick();
    f.B_SpeichernClick();
    QCOMPARE(s.h.prompts->infos().size(), 3);
    QVERIFY(s.h.prompts->infos()[1].startsWith("There is no complete slot table to save"));
    QVERIFY(s.h.prompts->infos()[2].startsWith("There is no complete slot table to write"));
    QCOMPARE(s.h.prompts->files.size(), std::size_t{1});  // no dialog was shown
    // A synchronisation behind: once it has its answers, no slot command was before it.
    f.EWLANDevice->clear();
    f.B_SyncClick();
    QTRY_COMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QCOMPARE(s.h.sim.commandLog(), (std::vector<Bytes>{{85}, {18}}));
  }

  // With the indicator clear the slot buttons send nothing; a synchronisation behind them shows
  // that nothing was on its way.
  void withoutTheIndicatorNothingIsSent() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_LadenClick();
    const Bytes table = tableOf(f);
    s.h.sim.clearLog();
    f.CB_WLAN->setChecked(false);
    f.B_LadenClick();
    f.B_SpeichernClick();
    f.B_LoeschenClick();
    QCOMPARE(s.h.prompts->log, QStringList{"ask: Wirklich alle Speicherpl\u00e4tze im ZAQ74 "
                                           "l\u00f6schen?"});
    QVERIFY(tableOf(f) == table);
    QCOMPARE(source(f), QStringLiteral("Read from ZAQ74!"));
    f.CB_WLAN->setChecked(true);
    f.B_SyncClick();
    // The identification's request leaves right after the probe's answer.
    QTRY_COMPARE(s.h.sim.commandLog(), (std::vector<Bytes>{{85}, {18}}));
  }

  // Closing while a slot operation waits for the device ends it at once, without a report.
  void closingDuringASlotOperation_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("read") << "read";
    QTest::newRow("write") << "write";
  }
  void closingDuringASlotOperation() {
    QFETCH(QString, operation);
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    if (operation == "write") f.B_LadenClick();
    auto c = s.h.sim.config();
    if (operation == "read") {
      c.slotSilentAt = 10;
    } else {
      c.slotWriteFailAt = 10;
      c.slotWriteFailCode = -1;
    }
    s.h.sim.setConfig(c);
    s.h.sim.clearLog();
    f.show();
    QElapsedTimer clock;
    s.h.when([&] { return s.h.sim.commandCount() >= 11; },
             [&] {
               clock.start();
               f.close();
             });
    if (operation == "read") {
      f.B_LadenClick();
    } else {
      f.B_SpeichernClick();
    }
    QVERIFY(clock.isValid());
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(s.h.prompts->infos().isEmpty());
    QCOMPARE(s.h.sim.commandCount(), std::size_t{11});
    s.h.form.reset();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
  }

  // A memory file shorter than the table is named as such when it opens, and its zero-filled
  // slots reach the device only after a question.
  void aShortMemoryFileAsksBeforeItIsWritten_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("1 byte") << 1;
    QTest::newRow("one slot short") << 16128 - 256;
  }
  void aShortMemoryFileAsksBeforeItIsWritten() {
    QFETCH(int, size);
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("short.Mem");
    writeFile(path, QByteArray(size, '\x41'));
    s.h.prompts->files = {path};
    f.MI_OeffnenClick();
    QCOMPARE(s.h.prompts->infos().size(), 1);
    QVERIFY(s.h.prompts->infos()[0].contains(QStringLiteral("holds %1 of 16128 bytes").arg(size)));
    QVERIFY(f.B_Speichern->isEnabled());

    const Bytes device = s.h.sim.slotTable();
    s.h.sim.clearLog();
    s.h.prompts->answers = {false};
    f.B_SpeichernClick();
    QCOMPARE(s.h.prompts->log.filter("ask: ").size(), 1);
    QVERIFY(s.h.sim.slotTable() == device);
    s.h.prompts->answers = {true};
    f.B_SpeichernClick();
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("16128  OK!"));
    Bytes written(kTable, 0);
    std::fill(written.begin(), written.begin() + size, 0x41);
    QVERIFY(s.h.sim.slotTable() == written);
    QCOMPARE(s.h.sim.commandLog().size(), std::size_t{63});
  }

  // The cell shows what the slot holds: the name as stored in the device's code page, cut to 17.
  void anEditedNameShowsWhatIsStored_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("characters the code page lacks")
        << QString::fromUtf8("A\u65e5\u672c") << QStringLiteral("A??") + QString(14, ' ')
        << QByteArray("A??") + QByteArray(14, ' ');
    QTest::newRow("euro and OE") << QString::fromUtf8("\u20ac \u0152")
                                 << QString::fromUtf8("\u20ac \u0152") + QString(14, ' ')
                                 << QByteArray("\x80 \x8c", 3) + QByteArray(14, ' ');
    QTest::newRow("20 characters")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRST") << QStringLiteral("ABCDEFGHIJKLMNOPQ")
        << QByteArray("ABCDEFGHIJKLMNOPQ");
  }
  void anEditedNameShowsWhatIsStored() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QByteArray, stored);
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_LadenClick();
    f.SG_Speicher->setCurrentCell(7, 1);
    QVERIFY(f.SG_Speicher->item(7, 1));
    f.SG_Speicher->item(7, 1)->setText(typed);
    f.SG_Speicher->setCurrentCell(8, 1);
    QCOMPARE(cell(f, 7, 1), shown);
    const Bytes table = tableOf(f);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(table.data()) + 6 * 256 + 18, 17), stored);
  }

  // The fixed first row and column hold no slot and take no edits.
  void theFixedRowAndColumnAreReadOnly() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_LadenClick();
    const Bytes before = tableOf(f);
    for (const auto& [row, column] : {std::pair{0, 1}, std::pair{0, 11}, std::pair{4, 0}}) {
      f.SG_Speicher->setCurrentCell(row, column);
      QCOMPARE(f.SG_Speicher->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    f.SG_Speicher->setCurrentCell(4, 1);
    QVERIFY(f.SG_Speicher->editTriggers() != QAbstractItemView::NoEditTriggers);
    QVERIFY(tableOf(f) == before);
  }

  // The grid's numbers follow the user's separators; the minus is always "-".
  void numbersFollowTheLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("unsignedValue");
    QTest::addColumn<int>("signedValue");
    QTest::addColumn<QString>("frequencyText");
    QTest::addColumn<QString>("unsignedText");
    QTest::addColumn<QString>("signedText");
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    QTest::newRow("German") << german << 70500000 << 65535 << 250 << "07.050.000,0"
                            << "65.535"
                            << " +250";
    QTest::newRow("German, negative") << german << -50 << 0 << -250 << "00.000.0-5,0"
                                      << "0"
                                      << "  -250";
    QTest::newRow("English") << english << 7050000 << 1234 << -1234 << "00.705,000.0"
                             << "1,234"
                             << "  -1,234";
    QTest::newRow("Swedish") << swedish << -50 << 0 << -7 << "00.000.0-5,0"
                             << "0"
                             << "  -7";
  }
  void numbersFollowTheLocale() {
    QFETCH(QLocale, locale);
    QFETCH(int, frequency);
    QFETCH(int, unsignedValue);
    QFETCH(int, signedValue);
    QFETCH(QString, frequencyText);
    QFETCH(QString, unsignedText);
    QFETCH(QString, signedText);
    const QLocale before;
    QLocale::setDefault(locale);
    Harness h({}, false);
    const Bytes record = recordWith(frequency, static_cast<std::uint16_t>(unsignedValue),
                                    static_cast<std::int16_t>(signedValue));
    h.form->ShowSlotRecord(record.data(), 9);
    QLocale::setDefault(before);
    QCOMPARE(cell(*h.form, 9, 1), QStringLiteral("Probe"));
    QCOMPARE(cell(*h.form, 9, 2), frequencyText);
    QCOMPARE(cell(*h.form, 9, 4), unsignedText);
    QCOMPARE(cell(*h.form, 9, 5), signedText);
  }

  // A window that goes away while the grid's cell editor has the focus ends cleanly (the focus
  // leaves the grid while it is being taken down).
  void closingWithTheGridEditing() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.showAllPages();
    f.PC_main->setCurrentWidget(f.TS_Speicher);
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.SG_Speicher->setItem(1, 1, new QTableWidgetItem(QStringLiteral("Name")));
    f.SG_Speicher->setCurrentCell(1, 1);
    f.SG_Speicher->setFocus();
    f.SG_Speicher->editItem(f.SG_Speicher->item(1, 1));
    QVERIFY(QApplication::focusWidget() &&
            f.SG_Speicher->isAncestorOf(QApplication::focusWidget()));
    h.form.reset();
    QVERIFY(!QApplication::focusWidget());
  }

  void levelButtons_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("plus");
    QTest::addColumn<QString>("minus");
    QTest::newRow("5") << "5"
                       << "6"
                       << "4";
    QTest::newRow("16") << "16"
                        << "16"
                        << "15";
    QTest::newRow("1") << "1"
                       << "2"
                       << "1";
    QTest::newRow("17") << "17"
                        << "18"
                        << "16";
    QTest::newRow("0") << "0"
                       << "1"
                       << "-1";
  }
  void levelButtons() {
    QFETCH(QString, before);
    QFETCH(QString, plus);
    QFETCH(QString, minus);
    Harness h({}, false);
    TFMain& f = *h.form;
    f.E_Ebene->setText(before);
    f.B_PLusClick();
    QCOMPARE(f.E_Ebene->text(), plus);
    f.E_Ebene->setText(before);
    f.B_MinusClick();
    QCOMPARE(f.E_Ebene->text(), minus);
  }

  void levelThatIsNoNumber() {
    Harness h({}, false);
    TFMain& f = *h.form;
    QCOMPARE(f.E_Ebene->text(), QStringLiteral("*.*"));
    f.B_PLusClick();
    QCOMPARE(f.E_Ebene->text(), QStringLiteral("*.*"));
    QCOMPARE(h.prompts->infos().size(), 1);
  }

  void audioOutputs() {
    Harness h({}, false);
    TFMain& f = *h.form;
    QStringList devices;
    f.audioOutputs = [&devices] { return devices; };
    f.B_AudioClick();
    QCOMPARE(f.CB_Audio->count(), 1);
    QCOMPARE(f.CB_Audio->currentText(), QStringLiteral("kein Audio-Device"));
    devices = {"A", "B"};
    f.B_AudioClick();
    f.B_AudioClick();
    QCOMPARE(f.CB_Audio->count(), 3);
    QCOMPARE(f.CB_Audio->itemText(0), QStringLiteral("kein Audio-Device"));
    QCOMPARE(f.CB_Audio->itemText(1), QStringLiteral("A"));
    QCOMPARE(f.CB_Audio->currentText(), QStringLiteral("B"));
  }
};

QTEST_MAIN(TestSlots)
#include "tst_slots.moc"
