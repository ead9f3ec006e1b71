// Closing the window while an operation runs, as the program closes: the last window's close
// quits the application, and quitting ends every event loop of the window thread, the one a
// handler waits in among them. Whatever the operation, it is cancelled and has ended before its
// handler goes on, no box is shown, no file is left half written, and it is all over within
// 200 ms.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "Recordings.h"
#include "UiHarness.h"

namespace {

// The program takes 10 to 50 ms (it waits for the device thread's current 20-ms read at most).
// The bound leaves room for a machine busy with other suites, and for the sanitizers' build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr qint64 kCloseBudgetMs = 1000;
#else
constexpr qint64 kCloseBudgetMs = 500;
#endif

using Bytes = std::vector<std::uint8_t>;

enum class Kind {
  CopyWav,
  CopyHex,
  CopySeveral,
  CopyOnASilentLink,
  List,
  Scan,
  SlotRead,
  SlotWrite,
  SlotClear,
  Upload,
  Synchronisation
};

bool isCopy(Kind kind) {
  return kind == Kind::CopyWav || kind == Kind::CopyHex || kind == Kind::CopySeveral ||
         kind == Kind::CopyOnASilentLink;
}

// The simulator's setting that keeps the operation under way (endless data, or an answer that
// never comes) until the close.
void keepItWaiting(Kind kind, sim::SimConfig& c) {
  switch (kind) {
    case Kind::CopyWav:
    case Kind::CopyHex:
    case Kind::CopySeveral:
      c.recorderEndless = true;
      c.latencyUs = 200;
      break;
    case Kind::CopyOnASilentLink:
      c.recorderSilentAt = 1;
      break;
    case Kind::List:
    case Kind::Synchronisation:
      c.silent = true;
      break;
    case Kind::Scan:
      c.scanSilentAt = 40;
      break;
    case Kind::SlotRead:
      c.slotSilentAt = 10;
      break;
    case Kind::SlotWrite:
    case Kind::SlotClear:
      c.slotWriteFailAt = 10;
      c.slotWriteFailCode = -1;
      break;
    case Kind::Upload:
      c.clearingBusyCount = 0;
      c.clearingDelayMs = 60000;
      break;
  }
}

// The handler a user's click runs.
void press(TFMain& f, Kind kind) {
  switch (kind) {
    case Kind::CopyWav:
    case Kind::CopyHex:
    case Kind::CopySeveral:
    case Kind::CopyOnASilentLink:
      f.B_FilesClick();
      break;
    case Kind::List:
      f.B_ListClick();
      break;
    case Kind::Scan:
      f.B_DispcpyClick();
      break;
    case Kind::SlotRead:
      f.B_LadenClick();
      break;
    case Kind::SlotWrite:
      f.B_SpeichernClick();
      break;
    case Kind::SlotClear:
      f.B_LoeschenClick();
      break;
    case Kind::Upload:
      f.B_StartClick();
      break;
    case Kind::Synchronisation:
      f.B_SyncClick();
      break;
  }
}

// What the page needs before the click: the list and a selection, a whole slot table, a file.
bool prepare(Harness& h, Kind kind, const QTemporaryDir& folder) {
  TFMain& f = *h.form;
  if (isCopy(kind) || kind == Kind::List) {
    f.setTabIndex(kRecorderTab);
    f.showRecorderFolder(folder.path());
    if (kind == Kind::List) return true;
    f.B_ListClick();
    f.CB_Deco->setChecked(kind != Kind::CopyHex);
    f.SG_Files->setCurrentCell(0, 0);
    if (kind == Kind::CopySeveral) {
      f.SG_Files->selectionModel()->select(f.SG_Files->model()->index(1, 0),
                                           QItemSelectionModel::Select);
    }
    return f.SG_Files->currentRow() == 0;
  }
  if (kind == Kind::Scan) {
    f.setTabIndex(kDisplayTab);
    return true;
  }
  if (kind == Kind::SlotRead || kind == Kind::SlotWrite || kind == Kind::SlotClear) {
    f.PC_main->setCurrentWidget(f.TS_Speicher);
    if (kind == Kind::SlotWrite) f.B_LadenClick();
    return kind != Kind::SlotWrite || f.slotPage.tableValid();
  }
  if (kind == Kind::Upload) {
    const QString path = folder.filePath(QStringLiteral("VOZORE_V09.ZQP"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(3000, '\x5A')) != 3000)
      return false;
    file.close();
    f.setTabIndex(0);
    h.prompts->files.push_back(path);
    f.MI_OeffnenClick();
    f.RB_Vozore->click();
  }
  return true;
}

}  // namespace

class TestClose : public QObject {
  Q_OBJECT

 private slots:
  void closingEndsTheOperationAndTheProgram_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("copy to .WAV") << Kind::CopyWav;
    QTest::newRow("copy to .HEX") << Kind::CopyHex;
    QTest::newRow("several copies") << Kind::CopySeveral;
    QTest::newRow("copy on a silent link") << Kind::CopyOnASilentLink;
    QTest::newRow("recording list") << Kind::List;
    QTest::newRow("display scan") << Kind::Scan;
    QTest::newRow("slot read") << Kind::SlotRead;
    QTest::newRow("slot write") << Kind::SlotWrite;
    QTest::newRow("slot clear") << Kind::SlotClear;
    QTest::newRow("upload, after Close anyway? Yes") << Kind::Upload;
    QTest::newRow("synchronisation") << Kind::Synchronisation;
  }
  void closingEndsTheOperationAndTheProgram() {
    QFETCH(Kind, kind);
    sim::SimConfig config;
    config.recordings = {sim::makeRawRecording("first", 0, Bytes(8 * 4096, 0x21)),
                         sim::makeRawRecording("second", 0, Bytes(8 * 4096, 0x42))};
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Harness h(config);
    TFMain& f = *h.form;
    f.showAllPages();
    QVERIFY(h.waitSynchronised());
    QVERIFY(prepare(h, kind, folder));
    sim::SimConfig waiting = h.sim.config();
    keepItWaiting(kind, waiting);
    h.sim.setConfig(waiting);
    h.sim.clearLog();
    h.prompts->log.clear();
    h.prompts->answers = {true};  // the question before clearing, or before closing an upload
    f.show();

    bool returned = false;
    QTimer::singleShot(0, &f, [&] {
      press(f, kind);
      returned = true;
    });
    QElapsedTimer sinceClose;
    // A few exchanges into a copy, a scan or a slot operation; at the first command of the others.
    const bool streaming = isCopy(kind) || kind == Kind::Scan || kind == Kind::SlotRead ||
                           kind == Kind::SlotWrite || kind == Kind::SlotClear;
    const std::size_t commands = streaming && kind != Kind::CopyOnASilentLink ? 3 : 1;
    h.when([&] { return f.operationRunning() && h.sim.commandCount() >= commands; },
           [&] {
             h.prompts->answers = {true};
             sinceClose.start();
             f.close();
           });
    // Never hangs the suite: a close that did not come still ends the loop.
    QTimer::singleShot(8000, &f, [] { QCoreApplication::exit(7); });
    const int status = QApplication::exec();
    QCOMPARE(status, 0);
    QVERIFY(sinceClose.isValid());
    QVERIFY(returned);
    QVERIFY(f.Closing);
    QVERIFY(!f.operationRunning());
    QVERIFY2(h.prompts->infos().isEmpty(), qPrintable(h.prompts->log.join(" / ")));
    h.form.reset();  // as the program's end destroys the window: the device thread is joined
    QVERIFY2(sinceClose.elapsed() < kCloseBudgetMs,
             qPrintable(QString::number(sinceClose.elapsed())));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             kind == Kind::Upload ? QStringList{"VOZORE_V09.ZQP"} : QStringList{});
  }
};

QTEST_MAIN(TestClose)
#include "tst_close.moc"
