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
#include <QTest>
#include <QTimer>

#include "UiHarness.h"
#include "app/Widgets.h"
#include "link/ReThread.h"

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
    // With no link the synchronisation only clears the indicators and sends nothing.
    f.B_SyncClick();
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
    const auto log = h.sim.commandLog();
    QVERIFY(log.size() >= 2);
    QCOMPARE(log[0], std::vector<std::uint8_t>{85});
    QCOMPARE(log[1], std::vector<std::uint8_t>{18});
    // The identification is not awaited: Busy stays up until the time-out ends it.
    QCOMPARE(f.Busy, std::uint8_t{1});
    QVERIFY(f.Timer->isActive());
    f.TimerTimer();
    QCOMPARE(f.Busy, std::uint8_t{0});
    QCOMPARE(f.DeviceState, 5);
    QVERIFY(h.prompts->log.isEmpty());  // a synchronisation shows no message
  }

  void unusableProbeAnswerLeavesItUnsynchronised() {
    sim::SimConfig config;
    config.probeAnswer = 3;
    Harness h(config);
    QVERIFY(Harness::waitFor([&] { return h.commandsStartingWith(85) >= 1; }));
    QVERIFY(Harness::waitFor([&] { return h.form->B_Sync->isEnabled() && h.form->Busy == 0; }));
    QVERIFY(!h.form->GB_Download->isEnabled());
    QVERIFY(!h.form->CB_Boot->isChecked() && !h.form->CB_Konfiguration->isChecked());
    QCOMPARE(h.commandsStartingWith(18), std::size_t{0});
  }

  void silentDeviceTimesOutTheSynchronisation() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    h.sim.setConfig([&] {
      auto c = h.sim.config();
      c.silent = true;
      return c;
    }());
    h.later(100, [&] { h.form->TimerTimer(); });
    h.form->B_SyncClick();
    QCOMPARE(h.form->DeviceState, 5);
    QCOMPARE(h.form->Busy, std::uint8_t{0});
    QVERIFY(!h.form->GB_Download->isEnabled());
    QVERIFY(h.form->B_Sync->isEnabled());
  }

  void recorderTabDoesNotRecordTheProbeAnswer() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    f.setTabIndex(2);
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Recorder);
    h.later(300, [&] { f.TimerTimer(); });
    f.B_SyncClick();
    QCOMPARE(f.DeviceState, 5);  // the 85 was not recorded, so only the time-out ended it
    QVERIFY(!f.GB_Download->isEnabled());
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

  void resynchronisesAfterABadLengthWord() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    auto c = h.sim.config();
    c.badLengthOnce = true;
    h.sim.setConfig(c);
    // The answer behind the garbage is lost with it; the time-out ends that attempt.
    h.later(1000, [&] { f.TimerTimer(); });
    f.B_SyncClick();
    QVERIFY(f.CB_WLAN->isChecked());
    f.TimerTimer();
    f.EWLANDevice->clear();
    f.B_SyncClick();
    QVERIFY(f.GB_Download->isEnabled());
    QVERIFY(Harness::waitFor([&] { return !f.EWLANDevice->text().isEmpty(); }));
  }

  void reconnectsAndResynchronisesAfterADrop() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.TimerTimer();
    const auto probesBefore = h.commandsStartingWith(85);
    h.sim.dropConnection();
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().connections >= 2; }));
    QVERIFY(Harness::waitFor([&] { return h.commandsStartingWith(85) > probesBefore; }));
    QVERIFY(h.waitSynchronised());
    // The connection dropped on the next command, too: the link comes back by itself.
    f.TimerTimer();
    auto c = h.sim.config();
    c.dropOnNextCommand = true;
    h.sim.setConfig(c);
    h.later(200, [&] { f.TimerTimer(); });
    f.B_SyncClick();
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().connections >= 3; }));
    QVERIFY(h.waitSynchronised());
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
    QTest::qWait(100);
    QVERIFY(h.sim.commandLog().empty());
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
    f.Timer1Timer();
    f.TimerTimer();
    f.Timer2->start();
    f.Timer1Timer();
    f.Timer2->stop();
    QTest::qWait(100);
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
