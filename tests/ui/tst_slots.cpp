// The memory-slot page and the live-view buttons (shown with --all-pages) against the simulator.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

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
  Bytes all = f.FileStream.toVector();
  all.resize(std::min(all.size(), kTable));
  return all;
}

QString cell(const TFMain& f, int row, int column) {
  const QTableWidgetItem* item = f.SG_Speicher->item(row, column);
  return item ? item->text() : QString();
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
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    QCOMPARE(f.PC_main->count(), 5);
    for (int i = 0; i < 5; ++i) QVERIFY(f.PC_main->isTabVisible(i));
    Bytes entry(32, 0);
    entry[0] = 0x0D;
    entry[1] = 0x01;
    entry[4] = 'R';
    f.PC_main->setCurrentWidget(f.TS_Speicher);
    f.RxWndProc(entry.data(), entry.size());
    QVERIFY(!f.SG_Files->item(0, 0) || f.SG_Files->item(0, 0)->text().isEmpty());
    f.PC_main->setCurrentWidget(f.TS_Recorder);
    QCOMPARE(f.tabIndex(), 4);
    f.RxWndProc(entry.data(), entry.size());
    QCOMPARE(f.SG_Files->item(0, 0)->text(), QStringLiteral("R"));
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
    QCOMPARE(f.LB_Speicher->item(0)->text(), QStringLiteral("Read from ZAQ74!"));
    QCOMPARE(f.LB_Speicher->count(), 1);
    QVERIFY(s.buttonsEnabled());
    QVERIFY(tableOf(f) == s.h.sim.slotTable());
    const auto log = s.h.sim.commandLog();
    QCOMPARE(log.size(), std::size_t{63});
    for (const auto& command : log) QCOMPARE(command, Bytes{16});
    // Every row shows its record: the names the device keeps, and the digit of byte 1.
    const Bytes table = s.h.sim.slotTable();
    for (int row = 1; row <= 63; ++row) {
      QVERIFY2(!cell(f, row, 1).isEmpty(), qPrintable(QString::number(row)));
      QCOMPARE(cell(f, row, 11), QString::number(table[(row - 1) * 256 + 1] & 0x0F));
    }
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
    f.FileStream.seek(0);
    const Bytes ones(kTable, 0x5A);
    QVERIFY(f.FileStream.write(ones.data(), ones.size()));
    s.h.sim.clearLog();
    f.B_SpeichernClick();
    QCOMPARE(s.h.prompts->infos(), QStringList{"Error on saving!"});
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

  // A block shorter than its 264 bytes is refused and changes nothing.
  void shortSlotBlock() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    Bytes block(256, 0x41);
    wire::writeLe32(block.data(), 16);
    wire::writeLe32(block.data() + 4, 2);
    f.DeviceState = -1;
    f.RxWndProc(block.data(), block.size());
    QCOMPARE(s.h.prompts->infos(), QStringList{"Error on reading!"});
    QCOMPARE(f.DeviceState, -1);
    QVERIFY(cell(f, 2, 1).isEmpty());
    // The whole block is taken; a slot number outside 1..63 is answered but stored nowhere.
    block.resize(264, 0x41);
    f.RxWndProc(block.data(), block.size());
    QCOMPARE(f.DeviceState, 0);
    QCOMPARE(cell(f, 2, 1), QString(17, QLatin1Char('A')));
    f.slotPage.flush();
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("512"));
    wire::writeLe32(block.data() + 4, 64);
    f.DeviceState = -1;
    const std::size_t size = f.FileStream.size();
    f.RxWndProc(block.data(), block.size());
    QCOMPARE(f.DeviceState, 0);
    QCOMPARE(f.FileStream.size(), size);
    f.slotPage.flush();
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("512"));
  }

  // Names and digits typed into the grid reach the table when the cell is left.
  void editingReachesTheTable() {
    SlotSetup s;
    QVERIFY(s.ok);
    TFMain& f = *s.h.form;
    f.B_LadenClick();
    f.SG_Speicher->setCurrentCell(5, 1);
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
      f.SG_Speicher->item(1, 11)->setText(QString::fromLatin1(digit.typed));
      f.SG_Speicher->setCurrentCell(2, 11);
      QCOMPARE(tableOf(f)[1], digit.byte);
      QCOMPARE(cell(f, 1, 11), QString::fromLatin1(digit.typed));
    }
    // An emptied cell is never copied.
    f.SG_Speicher->setCurrentCell(3, 1);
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
    QCOMPARE(readAll(saved).size(), 16128);
    QCOMPARE(f.LB_Speicher->item(0)->text(), QStringLiteral("slots.Mem"));

    // A 20000-byte file opens whole: the rows show its first 16128 bytes, a save writes all back.
    QByteArray big(20000, 0);
    for (int i = 0; i < big.size(); ++i)
      big[i] = static_cast<char>(table[i % table.size()] ^ (i >= 16128 ? 0xFF : 0));
    const QString bigPath = dir.filePath("big.Mem");
    {
      QFile file(bigPath);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(big);
    }
    f.SG_Speicher->clearContents();
    f.B_Speichern->setEnabled(false);
    s.h.prompts->files = {bigPath};
    f.MI_OeffnenClick();
    QCOMPARE(f.OD_App.filter, QStringLiteral("Memory file *.Mem|*.Mem"));
    QCOMPARE(f.FileStream.size(), std::size_t{20000});
    QVERIFY(f.B_Speichern->isEnabled());
    QCOMPARE(f.LB_Speicher->item(0)->text(), QStringLiteral("big.Mem"));
    for (int row = 1; row <= 63; ++row) QVERIFY(!cell(f, row, 1).isEmpty());
    const QString again = dir.filePath("again.Mem");
    s.h.prompts->files = {again};
    f.MI_SpeichernClick();
    QCOMPARE(readAll(again), big);

    // Save, then open: the same rows.
    s.h.prompts->files = {saved};
    f.MI_OeffnenClick();
    QCOMPARE(f.FileStream.size(), std::size_t{16128});
    QVERIFY(tableOf(f) == table);

    // The File menu does nothing on the Recorder page.
    f.PC_main->setCurrentWidget(f.TS_Recorder);
    const int dialogs = s.h.prompts->log.size();
    f.MI_SpeichernClick();
    f.MI_OeffnenClick();
    QCOMPARE(s.h.prompts->log.size(), dialogs);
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
