// The window's start-up, link upkeep, synchronisation and closing, against the simulator.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <string>

#include "UiHarness.h"
#include "window/Widgets.h"
#include "link/ReThread.h"
#include "link/RxWindow.h"

namespace {

// A loopback listener whose accept queue is full: a further connect gets no answer at all,
// like a device that is out of reach.
class Unanswering {
 public:
  Unanswering() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 0);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Fill the backlog; these connects complete at the kernel without an accept.
    for (int& f : fillers_) {
      f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    QTest::qWait(50);
  }
  ~Unanswering() {
    for (int f : fillers_) ::close(f);
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[2] = {-1, -1};
  std::uint16_t port_ = 0;
};

// The identification request: a command that changes nothing, sent behind others as a marker.
constexpr std::uint8_t kMarker = 18;

// AddressSanitizer keeps freed blocks aside for a while, so the resident size grows with what a
// flood passes through, however little of it is held.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

// The process's resident memory (Linux).
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

QStringList visibleTabTexts(const QTabWidget* tabs) {
  QStringList out;
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->isTabVisible(i)) out << tabs->tabText(i);
  }
  return out;
}

}  // namespace

class TestLink : public QObject {
  Q_OBJECT

 private slots:
  void startupStateWithoutDevice() {
    Harness h({}, false);
    TFMain& f = *h.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("WLAN Interface to ZAQ 71/72"));
    QCOMPARE(visibleTabTexts(f.PC_main),
             (QStringList{"Update Software", "Display Copy", "Recorder"}));
    QCOMPARE(f.tabIndex(), 0);
    QVERIFY(!f.CB_WLAN->isChecked());
    QVERIFY(!f.GB_Download->isEnabled());
    QVERIFY(f.B_Abort->isHidden());
    QCOMPARE(f.L_Bytes->text(), QStringLiteral("0"));
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.Timer1->interval(), 30000);
    QVERIFY(!f.Timer->isActive());
    QCOMPARE(f.Timer->interval(), 5000);
    QVERIFY(!f.Timer2->isActive() && !f.Timer3->isActive());
    QCOMPARE(f.OD_App.filter, QStringLiteral("Vozore Software *.ZQP|*.ZQP|LAN Driver *.BIN|*.BIN"));
    QCOMPARE(f.SD_Datei.defaultExt, QStringLiteral("*.BMP"));
    QCOMPARE(f.SE_B->value(), 800);
    QCOMPARE(f.SE_H->value(), 480);
    QVERIFY(f.RB_GWVGA->isChecked());
    // The display picture is uniformly black, 810 x 490, 24 bits.
    const QImage& image = f.I_Scan->bitmap();
    QCOMPARE(image.size(), QSize(810, 490));
    QCOMPARE(image.depth(), 24);
    QImage black(image.size(), image.format());
    black.fill(Qt::black);
    QVERIFY(image == black);
    // With no link the synchronisation clears the indicators and returns at once: it neither
    // sends nor waits (a guard ends a wait it should not have started).
    f.CB_Boot->setChecked(true);
    f.CB_Konfiguration->setChecked(true);
    f.GB_Download->setEnabled(true);
    bool waited = false;
    h.later(300, [&] {
      waited = f.Busy == 1;
      f.TimerTimer();
    });
    f.B_SyncClick();
    QVERIFY(!waited);
    QVERIFY(!f.CB_Boot->isChecked() && !f.CB_Konfiguration->isChecked());
    QVERIFY(!f.GB_Download->isEnabled());
    QVERIFY(f.B_Sync->isEnabled());
    QCOMPARE(f.Busy, std::uint8_t{0});
  }

  void synchronisesAfterConnecting_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("device software") << 85;
    QTest::newRow("factory image") << 90;
  }
  void synchronisesAfterConnecting() {
    QFETCH(int, answer);
    sim::SimConfig config;
    config.probeAnswer = answer;
    Harness h(config);
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    QCOMPARE(f.CB_Boot->isChecked(), answer == 90);
    QCOMPARE(f.CB_Konfiguration->isChecked(), answer == 85);
    QCOMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    // One probe, then one identification request.
    QCOMPARE(h.sim.commandLog(), (std::vector<std::vector<std::uint8_t>>{{85}, {18}}));
    // The identification is not awaited: Busy stays up until the time-out ends it.
    QCOMPARE(f.Busy, std::uint8_t{1});
    QVERIFY(f.Timer->isActive());
    QVERIFY(h.prompts->log.isEmpty());  // a synchronisation shows no message
  }

  // A synchronisation that gets no usable answer leaves the download group disabled and asks
  // for no identification; the stand-in time-out fires only once the device has had its say.
  void synchronisationEndsUnsynchronised_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("state");
    QTest::newRow("unusable probe answer") << "answer 3" << 3;
    QTest::newRow("silent device") << "silent" << 5;
    QTest::newRow("answer on the Recorder tab is not recorded") << "recorder tab" << 5;
  }
  void synchronisationEndsUnsynchronised() {
    QFETCH(QString, fault);
    QFETCH(int, state);
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    h.sim.clearLog();
    auto c = h.sim.config();
    if (fault == "answer 3") c.probeAnswer = 3;
    if (fault == "silent") c.silent = true;
    h.sim.setConfig(c);
    if (fault == "recorder tab") f.setTabIndex(2);
    const auto treated = f.RxWindow->dispatched();
    const auto writes = h.sim.stats().answerWrites;
    if (fault == "silent") {
      h.when([&] { return !h.sim.commandLog().empty(); }, [&] { f.TimerTimer(); });
    } else if (fault == "recorder tab") {
      // Only once the answer has been treated (and not recorded) does the time-out end it.
      h.when(
          [&] { return h.sim.stats().answerWrites > writes && f.RxWindow->dispatched() > treated; },
          [&] { f.TimerTimer(); });
    }
    f.B_SyncClick();
    QCOMPARE(f.DeviceState, state);
    QCOMPARE(f.Busy, std::uint8_t{0});
    QVERIFY(!f.GB_Download->isEnabled());
    QVERIFY(!f.CB_Boot->isChecked() && !f.CB_Konfiguration->isChecked());
    QVERIFY(f.B_Sync->isEnabled());
    QCOMPARE(h.sim.commandLog(), std::vector<std::vector<std::uint8_t>>{{85}});
    QVERIFY(h.prompts->log.isEmpty());
  }

  void survivesFramingFaults_data() {
    QTest::addColumn<int>("maxSegment");
    QTest::addColumn<bool>("pack");
    QTest::newRow("tiny segments") << 3 << false;
    QTest::newRow("packed records") << 0 << true;
    QTest::newRow("both") << 2 << true;
  }
  void survivesFramingFaults() {
    QFETCH(int, maxSegment);
    QFETCH(bool, pack);
    sim::SimConfig config;
    config.maxSegment = static_cast<std::size_t>(maxSegment);
    config.packRecords = pack;
    Harness h(config);
    QVERIFY(h.waitSynchronised());
    QCOMPARE(h.form->EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
  }

  // A corrupt length word in a stream cut into single bytes: stepping alone may never find the
  // frames again, so the link is rebuilt and synchronised by itself within seconds.
  void comesBackAfterACorruptLengthWord() {
    sim::SimConfig config;
    config.maxSegment = 1;
    Harness h(config);
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    auto c = h.sim.config();
    c.garbageOnce = {0xFF, 0xFF, 0xFF, 0xFF};
    h.sim.setConfig(c);
    f.EWLANDevice->clear();
    f.B_SyncClick();  // its answer comes garbled
    QVERIFY(h.waitSynchronised(10000));
    QVERIFY(h.prompts->log.isEmpty());
  }

  // The device drops the link at a synchronisation's probe: the waiting synchronisation ends at
  // once (no time-out), and the new connection is synchronised with one probe and one
  // identification request.
  void aDropEndsTheWaitingSynchronisation() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    // A drop while nothing waits: the link comes back and synchronises by itself.
    f.EWLANDevice->clear();
    h.sim.dropConnection();
    QVERIFY(h.waitSynchronised());
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    f.TimerTimer();
    auto c = h.sim.config();
    c.dropOnNextCommand = true;
    h.sim.setConfig(c);
    h.sim.clearLog();
    f.EWLANDevice->clear();
    QElapsedTimer clock;
    clock.start();
    f.B_SyncClick();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.DeviceState, 5);
    QVERIFY(!f.GB_Download->isEnabled());
    QVERIFY(h.waitSynchronised());
    QCOMPARE(h.sim.stats().connections, std::size_t{3});
    QCOMPARE(h.sim.commandLog(), (std::vector<std::vector<std::uint8_t>>{{85}, {18}}));
    QVERIFY(h.prompts->log.isEmpty());
  }

  // A device that drops the link at every probe, a thousand times: synchronisations never nest
  // (the window thread's stack stays flat; this test also runs with a 1 MiB stack), and when
  // the device answers again, one probe and one identification request go out.
  void aThousandDropsAtTheProbe() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    f.Timer3->setInterval(1);  // the drops come as fast as the link can reconnect
    auto c = h.sim.config();
    c.dropOnNextCommand = true;
    c.dropNextCommands = 999;
    h.sim.setConfig(c);
    h.sim.clearLog();
    f.EWLANDevice->clear();
    f.B_SyncClick();
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().connections >= 1001; }, 120000));
    QVERIFY(h.waitSynchronised(10000));
    QCOMPARE(h.sim.config().dropNextCommands, 0);
    QCOMPARE(h.sim.commandLog(), (std::vector<std::vector<std::uint8_t>>{{85}, {18}}));
    QVERIFY(h.prompts->log.isEmpty());
  }

  // The device is out of reach when the program starts (the user has not joined its network yet)
  // and comes within reach later: the link keeps trying and synchronises by itself.
  void reachesADeviceThatComesLater() {
    Harness h({}, false);
    const std::uint16_t port = h.form->TCPC.port;
    QTest::qWait(600);  // a few refused connects
    QVERIFY(!h.form->CB_WLAN->isChecked());
    QVERIFY(h.sim.start(port));
    QVERIFY(h.waitSynchronised(5000));
  }

  void disconnectKeepsTheIdentification() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    h.sim.stop();
    QVERIFY(Harness::waitFor([&] { return !h.form->CB_WLAN->isChecked(); }));
    QCOMPARE(h.form->EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QVERIFY(h.form->GB_Download->isEnabled());
  }

  void findWlanConnectionReconnects() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    QElapsedTimer clock;
    clock.start();
    f.MI_WLANClick();
    const auto took = clock.elapsed();
    QVERIFY2(took >= 900 && took < 2500, qPrintable(QString::number(took)));
    QCOMPARE(f.StatusText, QStringLiteral("Timeout: Device doesn't respond!"));
    QCOMPARE(f.DeviceState, 5);
    QVERIFY(!f.Timer->isActive());
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().connections >= 2; }));
    QVERIFY(h.waitSynchronised());
  }

  void sendCommandRules() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    h.sim.clearLog();
    // Indicator clear: nothing is sent and the time-out is not started.
    f.CB_WLAN->setChecked(false);
    const std::uint8_t probe = 85;
    f.SendCommand(&probe, 1);
    QVERIFY(!f.Timer->isActive());
    // Zero bytes with the indicator set: only the time-out is re-armed.
    f.CB_WLAN->setChecked(true);
    f.Timer->setInterval(1000);
    f.SendCommand(nullptr, 0);
    QVERIFY(f.Timer->isActive());
    QCOMPARE(f.Timer->interval(), 5000);
    // A marker behind them on the same stream: once it has arrived, anything sent before it
    // would have arrived too.
    QVERIFY(f.linkClient->write(&kMarker, 1));
    QVERIFY(Harness::waitFor([&] { return !h.sim.commandLog().empty(); }));
    QCOMPARE(h.sim.commandLog(), std::vector<std::vector<std::uint8_t>>{{kMarker}});
    QVERIFY(h.prompts->log.isEmpty());
  }

  void sendFailureSaysSo() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    h.sim.stop();
    QVERIFY(Harness::waitFor([&] { return !f.linkClient->connected(); }));
    f.CB_WLAN->setChecked(true);  // the indicator can lag behind the link
    const std::uint8_t probe = 85;
    f.SendCommand(&probe, 1);
    QCOMPARE(h.prompts->infos(), QStringList{"Access Point ZAQ7x not found!"});
    QVERIFY(!f.Timer->isActive());
  }

  void keepAliveRules() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    QVERIFY(f.Timer->isActive());  // left running by the synchronisation
    const auto before = h.sim.stats().keepAlives;
    h.sim.clearLog();
    f.Timer1Timer();
    f.TimerTimer();
    f.Timer2->start();
    f.Timer1Timer();
    f.Timer2->stop();
    f.pumpWhile([&] {
      f.Timer1Timer();  // an operation waits
      return false;
    });
    QVERIFY(f.linkClient->write(&kMarker, 1));
    QVERIFY(Harness::waitFor([&] { return !h.sim.commandLog().empty(); }));
    QCOMPARE(h.sim.commandLog(), std::vector<std::vector<std::uint8_t>>{{kMarker}});
    QCOMPARE(h.sim.stats().keepAlives, before);
    // No operation running: the byte 85 goes out even with the indicator clear.
    f.CB_WLAN->setChecked(false);
    f.Timer1Timer();
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().keepAlives == before + 1; }));
    QVERIFY(!f.Timer->isActive());
    QVERIFY(h.prompts->log.isEmpty());
  }

  void closingNeverReconnects() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    h.form->Closing = true;  // as the close query leaves it, before the thread is asked to end
    h.sim.dropConnection();
    // A closing window reads nothing more, so it does not even notice the drop; more than one
    // connect cycle (250 ms) later it still has not connected again.
    QTest::qWait(400);
    QCOMPARE(h.sim.stats().connections, std::size_t{1});
  }

  void dialogFiltersKeepTheFormNotation() {
    QCOMPARE(toQtFilter(QStringLiteral("Bitmap *.BMP|*.BMP|Speicherplatz-Datei *.Mem|*.Mem")),
             QStringLiteral("Bitmap *.BMP (*.BMP);;Speicherplatz-Datei *.Mem (*.Mem)"));
    QCOMPARE(toQtFilter(QStringLiteral("Bilddatei *.BMP|*.BMP")),
             QStringLiteral("Bilddatei *.BMP (*.BMP)"));
  }

  void fileCloseAsksFirst() {
    Harness h({}, false);
    h.form->show();
    h.prompts->answers = {false};
    h.form->MI_BeendenClick();
    QCOMPARE(h.prompts->log, QStringList{"ask: Close application?"});
    QVERIFY(h.form->isVisible());
    QVERIFY(!h.form->Closing.load());
    h.prompts->answers = {true};
    h.form->MI_BeendenClick();
    QVERIFY(!h.form->isVisible());
    QVERIFY(h.form->Closing.load());
    h.form->MI_InfoClick();
    QCOMPARE(h.prompts->log.last(), QStringLiteral("modal"));
  }

  void closingOnTheRecorderTabEndsCleanly() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    h.form->show();
    h.form->setTabIndex(2);
    h.form->close();
    QCOMPARE(h.form->PC_main->currentWidget(), h.form->TS_Download);
    QVERIFY(!h.form->linkClient->connected());
    QElapsedTimer clock;
    clock.start();
    h.form.reset();
    QVERIFY(clock.elapsed() < 1000);
  }

  void closingWhileAnOperationWaits() {
    sim::SimConfig config;
    Harness h(config);
    QVERIFY(h.waitSynchronised());
    h.form->TimerTimer();
    auto c = h.sim.config();
    c.silent = true;
    h.sim.setConfig(c);
    h.form->show();
    h.later(200, [&] { h.form->close(); });
    QElapsedTimer clock;
    clock.start();
    h.form->B_SyncClick();  // waits for a probe answer that never comes
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(h.prompts->log.isEmpty());
    h.form.reset();
  }

  void windowStaysResponsiveWhileConnectingToAnUnansweringDevice() {
    Unanswering peer;
    LinkSettings settings;
    settings.host = "127.0.0.1";
    settings.port = peer.port();
    auto scripted = std::make_unique<ScriptedPrompts>();
    auto form = std::make_unique<TFMain>(settings, std::move(scripted));
    QTest::qWait(200);  // the thread is now inside a connect that gets no answer
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i) {
      form->Timer1Timer();
      const std::uint8_t probe = 85;
      form->SendCommand(&probe, 1);
      QCoreApplication::processEvents();
    }
    QVERIFY2(clock.elapsed() < 50, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!form->CB_WLAN->isChecked());
    clock.restart();
    form->close();
    form.reset();
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
  }

  // One stray byte before the probe's answer makes a bogus, in-range length word that swallows
  // every answer behind it. The synchronisation's time-out finds the frame unfinished and the
  // link is rebuilt and synchronised by itself, without Find WLAN Connection.
  void aStrayByteDoesNotLeaveTheLinkDeaf() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    auto c = h.sim.config();
    c.garbageOnce = {0x10};
    h.sim.setConfig(c);
    f.EWLANDevice->clear();
    const auto answers = h.sim.stats().answerWrites;
    h.when([&] { return h.sim.stats().answerWrites > answers && f.ReceiveThread->midFrame(); },
           [&] { f.TimerTimer(); });
    f.B_SyncClick();
    QVERIFY(h.sim.stats().answerWrites > answers);
    QCOMPARE(f.DeviceState, 5);
    QVERIFY(h.waitSynchronised());
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    QCOMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QVERIFY(h.prompts->log.isEmpty());
  }

  // The news of a connection the window drops itself and of the next one come from two threads,
  // in either order: the indicator shows the link as it is, and the new connection is
  // synchronised.
  void theIndicatorShowsTheLinkWhateverOrderTheNewsComeIn() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    f.EWLANDevice->clear();
    f.TCPCConnected();
    f.TCPCDisconnected();  // late: the link is up
    QVERIFY(Harness::waitFor([&] { return f.Timer3->isActive(); }));
    QVERIFY(f.CB_WLAN->isChecked());
    QVERIFY(h.waitSynchronised());
  }

  // An operation ended by its time-out leaves its answer on the way. The next operation starts on
  // a new connection and takes its own answer (90), not the late one (85); the new connection is
  // synchronised once it has ended.
  void aLateAnswerIsNotTakenByTheNextOperation() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    auto c = h.sim.config();
    c.delayNextAnswerMs = 600;
    h.sim.setConfig(c);
    h.sim.clearLog();
    h.when([&] { return !h.sim.commandLog().empty(); }, [&] { f.TimerTimer(); });
    f.B_SyncClick();
    QCOMPARE(f.DeviceState, 5);
    QVERIFY(!f.CB_Konfiguration->isChecked() && !f.CB_Boot->isChecked());
    c = h.sim.config();
    c.probeAnswer = 90;
    h.sim.setConfig(c);
    f.EWLANDevice->clear();
    f.B_SyncClick();
    QCOMPARE(f.DeviceState, 90);
    QVERIFY(f.CB_Boot->isChecked());
    QVERIFY(!f.CB_Konfiguration->isChecked());
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    QVERIFY(h.waitSynchronised());
    // The new connection heard one synchronisation: the one that rebuilt it.
    const std::vector<std::vector<std::uint8_t>> once{{85}, {18}};
    auto log = h.sim.commandLog();
    QCOMPARE(std::vector<std::vector<std::uint8_t>>(log.end() - 2, log.end()), once);
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    QVERIFY(h.prompts->log.isEmpty());
  }

  // The same for a recording list: the list that timed out leaves its first entry on the way,
  // and the next list shows each recording once, in its row.
  void aLateListEntryIsNotTakenByTheNextList() {
    sim::SimConfig config;
    for (const char* name : {"A", "B", "C", "D", "E"}) {
      sim::SimRecording r;
      r.name.assign(name, name + 1);
      r.data.assign(4096, 0x11);
      config.recordings.push_back(r);
    }
    Harness h(config);
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    f.setTabIndex(kRecorderTab);
    auto c = h.sim.config();
    c.delayNextAnswerMs = 600;
    h.sim.setConfig(c);
    h.sim.clearLog();
    h.when([&] { return !h.sim.commandLog().empty(); }, [&] { f.TimerTimer(); });
    f.B_ListClick();
    QCOMPARE(h.prompts->infos(), QStringList{"Error on reading list!"});
    h.prompts->log.clear();
    f.B_ListClick();
    QCOMPARE(h.prompts->infos(), QStringList{"List loaded successfully!"});
    QStringList rows;
    for (int row = 0; row < f.SG_Files->rowCount(); ++row) {
      rows << (f.SG_Files->item(row, 0) ? f.SG_Files->item(row, 0)->text() : QString());
    }
    QCOMPARE(rows, (QStringList{"A", "B", "C", "D", "E"}));
  }

  // A device that is simply silent: a time-out with nothing half-read does not rebuild the link
  // at once, and the next operation rebuilds it once, not in a loop.
  void aSilentDeviceIsNotReconnectedOverAndOver() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    auto c = h.sim.config();
    c.silent = true;
    h.sim.setConfig(c);
    h.sim.clearLog();
    h.when([&] { return h.sim.commandLog().size() == 1; }, [&] { f.TimerTimer(); });
    f.B_SyncClick();
    QCOMPARE(f.DeviceState, 5);
    QVERIFY(f.linkClient->connected());
    QCOMPARE(f.linkClient->connection(), std::uint64_t{1});
    h.when([&] { return h.sim.commandLog().size() == 2; }, [&] { f.TimerTimer(); });
    f.B_SyncClick();
    QCOMPARE(f.DeviceState, 5);
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    QCOMPARE(f.linkClient->connection(), std::uint64_t{2});
    QVERIFY(f.linkClient->connected());
    QVERIFY(!f.Timer3->isActive());
    QVERIFY(h.prompts->log.isEmpty());
  }

  // Closing while a finished scan's report shows: the window and its receive thread are gone
  // within 200 ms.
  void closingWhileAScanReportShows() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    f.show();
    f.setTabIndex(kDisplayTab);
    f.SE_B->setValue(0);
    f.SE_H->setValue(0);
    f.SE_B->setValue(40);
    f.SE_H->setValue(30);
    QElapsedTimer clock;
    h.prompts->onInformation = [&] {
      if (h.prompts->infos().constLast() != QStringLiteral("All data received!")) return;
      clock.start();
      f.close();
    };
    f.B_DispcpyClick();
    QVERIFY(clock.isValid());
    QCOMPARE(h.prompts->infos(), QStringList{"All data received!"});
    TReThread* thread = f.ReceiveThread.get();
    QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, 200));
    h.form.reset();
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
  }

  // A device flooding unasked records: the window keeps answering, and the process does not
  // grow with the flood.
  void aFloodNeitherStallsTheWindowNorFillsMemory() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    const long before = residentKiB();
    auto c = h.sim.config();
    c.flood = true;
    h.sim.setConfig(c);
    f.Timer1Timer();  // the keep-alive starts it
    QVERIFY(Harness::waitFor([&] { return f.ReceiveThread->framesDelivered() > 1000; }));
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
    });
    tick.start(10);
    const auto delivered = f.ReceiveThread->framesDelivered();
    QTest::qWait(1500);
    QVERIFY(f.ReceiveThread->framesDelivered() > delivered + 1000);  // the flood goes on
    QVERIFY2(longest < 100, qPrintable(QString::number(longest)));
    if (kMeasuresMemory) {
      const long grown = residentKiB() - before;
      QVERIFY2(grown < 16 * 1024, qPrintable(QString::number(grown)));
    }
  }

  void idleConnectedLinkDeliversEveryFrame() {
    // Frames keep flowing after many exchanges: 40 probes with answers pass the 32-slot mark.
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    for (int i = 0; i < 40; ++i) {
      f.Busy = 1;
      f.DeviceState = -1;
      const std::uint8_t probe = 85;
      f.SendCommand(&probe, 1);
      f.pumpWhile([&] { return f.DeviceState == -1 && f.Busy == 1; });
      QCOMPARE(f.DeviceState, 85);
    }
    QVERIFY(f.ReceiveThread->framesDelivered() >= 42);
  }
};

QTEST_MAIN(TestLink)
#include "tst_link.moc"
