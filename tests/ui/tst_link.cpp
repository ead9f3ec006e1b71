// The window's start-up, link upkeep, synchronisation and closing, against the simulator.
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
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <string>

#include "UiHarness.h"
#include "device/DeviceSession.h"
#include "window/Widgets.h"

namespace {

// A loopback listener whose accept queue is full: a further connect gets no answer at all,
// like a device that is out of reach.
class Unanswering {
 public:
  Unanswering() {
    server_.setListenBacklogSize(0);
    server_.listen(QHostAddress::LocalHost);
    server_.pauseAccepting();
    // Fill the backlog; these connects complete at the kernel without an accept.
    for (QTcpSocket& filler : fillers_) filler.connectToHost(QHostAddress::LocalHost, port());
    QTest::qWait(50);
  }
  std::uint16_t port() const { return server_.serverPort(); }

 private:
  QTcpServer server_;
  QTcpSocket fillers_[2];
};

using Log = std::vector<std::vector<std::uint8_t>>;

QString connectingText(std::uint16_t port) {
  return QStringLiteral("Connecting to 127.0.0.1:%1 \u2026").arg(port);
}

// The event loop's nesting on this thread, seen from a timer that fires in whatever loop runs.
class LoopDepth {
 public:
  LoopDepth() {
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      deepest_ = std::max(deepest_, QThread::currentThread()->loopLevel());
    });
    tick_.start(1);
  }
  int deepest() const { return deepest_; }

 private:
  QTimer tick_;
  int deepest_ = 0;
};

// AddressSanitizer keeps freed blocks aside for a while, so the resident size grows with what a
// flood passes through, however little of it is held.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

// The process's resident memory (Linux); -1 without /proc.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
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
    QVERIFY(!f.Timer3->isActive());
    QCOMPARE(f.Timer3->interval(), 100);
    QCOMPARE(f.L_Status->text(), connectingText(f.TCPC.port));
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
    // With no link the synchronisation clears the indicators and returns at once: it runs no
    // operation (a guard ends one it should not have started).
    f.CB_Boot->setChecked(true);
    f.CB_Konfiguration->setChecked(true);
    f.GB_Download->setEnabled(true);
    bool ran = false;
    h.later(300, [&] {
      ran = f.operationRunning();
      f.timeOutNow();
    });
    QElapsedTimer clock;
    clock.start();
    f.B_SyncClick();
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!ran);
    QVERIFY(!f.CB_Boot->isChecked() && !f.CB_Konfiguration->isChecked());
    QVERIFY(!f.GB_Download->isEnabled());
    QVERIFY(f.B_Sync->isEnabled());
    QVERIFY(!f.operationRunning());
    QVERIFY(h.prompts->log.isEmpty());
  }

  // An IPv6 address is named in brackets, so that its port is told apart.
  void theStatusLineBracketsAnIpv6Address() {
    LinkSettings settings = deadLoopback();
    settings.host = "::1";
    TFMain form(settings, std::make_unique<ScriptedPrompts>());
    QCOMPARE(form.L_Status->text(),
             QStringLiteral("Connecting to [::1]:%1 \u2026").arg(settings.port));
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
    QCOMPARE(f.L_Status->text(), QStringLiteral("Connected to 127.0.0.1:%1").arg(h.sim.port()));
    // One probe, then one identification request; the synchronisation ends with its answer.
    QCOMPARE(h.sim.commandLog(), (Log{{85}, {18}}));
    QVERIFY(!f.operationRunning());
    QVERIFY(h.prompts->log.isEmpty());  // a synchronisation shows no message
  }

  // A synchronisation that gets no usable answer leaves the download group disabled and asks
  // for no identification; the stand-in time-out fires only once the device has had its say.
  void synchronisationEndsUnsynchronised_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("unusable probe answer") << "answer 3";
    QTest::newRow("silent device") << "silent";
    QTest::newRow("answer on the Recorder tab is not recorded") << "recorder tab";
  }
  void synchronisationEndsUnsynchronised() {
    QFETCH(QString, fault);
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    h.sim.clearLog();
    auto c = h.sim.config();
    if (fault == "answer 3") c.probeAnswer = 3;
    if (fault == "silent") c.silent = true;
    h.sim.setConfig(c);
    if (fault == "recorder tab") f.setTabIndex(kRecorderTab);
    const auto writes = h.sim.stats().answerWrites;
    bool timedOut = false;
    if (fault == "silent") {
      h.when([&] { return !h.sim.commandLog().empty(); },
             [&] {
               timedOut = true;
               f.timeOutNow();
             });
    } else if (fault == "recorder tab") {
      // Only well after the answer has gone out does the time-out end the wait: an answer taken
      // would have asked for the identification by then.
      h.when([&] { return h.sim.stats().answerWrites > writes; },
             [&] {
               h.later(200, [&] {
                 timedOut = true;
                 f.timeOutNow();
               });
             });
    }
    f.B_SyncClick();
    QCOMPARE(timedOut, fault != "answer 3");
    QVERIFY(!f.operationRunning());
    QVERIFY(!f.GB_Download->isEnabled());
    QVERIFY(!f.CB_Boot->isChecked() && !f.CB_Konfiguration->isChecked());
    QVERIFY(f.B_Sync->isEnabled());
    QCOMPARE(h.sim.commandLog(), Log{{85}});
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
    auto c = h.sim.config();
    c.garbageOnce = {0xFF, 0xFF, 0xFF, 0xFF};
    h.sim.setConfig(c);
    f.EWLANDevice->clear();
    // Its answer comes garbled; once it is in, the wait ends as its time-out would.
    const auto answers = h.sim.stats().answerWrites;
    h.when([&] { return h.sim.stats().answerWrites > answers; },
           [&] { h.later(200, [&] { f.timeOutNow(); }); });
    f.B_SyncClick();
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
    // A drop while nothing waits: the link comes back and synchronises by itself.
    f.EWLANDevice->clear();
    h.sim.dropConnection();
    QVERIFY(h.waitSynchronised());
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    auto c = h.sim.config();
    c.dropOnNextCommand = true;
    h.sim.setConfig(c);
    h.sim.clearLog();
    f.EWLANDevice->clear();
    QElapsedTimer clock;
    clock.start();
    f.B_SyncClick();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!f.GB_Download->isEnabled());
    QVERIFY(h.waitSynchronised());
    QCOMPARE(h.sim.stats().connections, std::size_t{3});
    QCOMPARE(h.sim.commandLog(), (Log{{85}, {18}}));
    QVERIFY(h.prompts->log.isEmpty());
  }

  // A device that drops the link at every probe, again and again: synchronisations never nest
  // (the event loops stay one deep; this test also runs with a 1 MiB stack), and when the
  // device answers again, one probe and one identification request go out. The session's
  // reconnect pause is cut from 250 ms to 10, so that a hundred drops take a second or two.
  void aDropStormAtTheProbe() {
    constexpr int kDrops = 100;
    LinkSettings quick;
    quick.retryMs = 10;
    Harness h({}, true, quick);
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.Timer3->setInterval(1);  // the drops come as fast as the link can reconnect
    auto c = h.sim.config();
    c.dropOnNextCommand = true;
    c.dropNextCommands = kDrops - 1;
    h.sim.setConfig(c);
    h.sim.clearLog();
    f.EWLANDevice->clear();
    LoopDepth depth;
    f.B_SyncClick();
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().connections >= kDrops + 1; }, 60000));
    QVERIFY(h.waitSynchronised(10000));
    QCOMPARE(h.sim.config().dropNextCommands, 0);
    QCOMPARE(h.sim.commandLog(), (Log{{85}, {18}}));
    QCOMPARE(depth.deepest(), 1);
    QVERIFY(h.prompts->log.isEmpty());
  }

  // The device is out of reach when the program starts (the user has not joined its network yet)
  // and comes within reach later: the status line says what to do, the link keeps trying and
  // synchronises by itself.
  void reachesADeviceThatComesLater() {
    Harness h({}, false);
    TFMain& f = *h.form;
    const std::uint16_t port = f.TCPC.port;
    QCOMPARE(f.L_Status->text(), connectingText(port));
    QTest::qWait(600);  // a few refused connects
    QVERIFY(!f.CB_WLAN->isChecked());
    QCOMPARE(f.L_Status->text(), connectingText(port));
    const QString hint =
        QStringLiteral(
            "No answer from the device at 127.0.0.1:%1 \u2014 join its Wi-Fi access point")
            .arg(port);
    QVERIFY(Harness::waitFor([&] { return f.L_Status->text() == hint; }, 6000));
    QVERIFY(h.sim.start(port));
    QVERIFY(h.waitSynchronised(5000));
    QCOMPARE(f.L_Status->text(), QStringLiteral("Connected to 127.0.0.1:%1").arg(port));
  }

  // A device that accepts the connection and never identifies itself is not shown as connected:
  // the indicator follows the connection, the status line waits and then gives the hint.
  void aMuteDeviceIsNotShownConnected() {
    sim::SimConfig config;
    config.identifySilent = true;
    Harness h(config);
    TFMain& f = *h.form;
    const std::uint16_t port = h.sim.port();
    QVERIFY(Harness::waitFor([&] { return f.CB_WLAN->isChecked(); }));
    QCOMPARE(f.L_Status->text(), connectingText(port));
    QVERIFY(Harness::waitFor(
        [&] { return f.L_Status->text().startsWith(QStringLiteral("No answer from the device")); },
        6000));
    QVERIFY(f.CB_WLAN->isChecked());
    QVERIFY(f.EWLANDevice->text().isEmpty());
  }

  void disconnectKeepsTheIdentification() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    const std::uint16_t port = h.sim.port();
    h.sim.stop();
    QVERIFY(Harness::waitFor([&] { return !h.form->CB_WLAN->isChecked(); }));
    QCOMPARE(h.form->EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QVERIFY(h.form->GB_Download->isEnabled());
    QCOMPARE(h.form->L_Status->text(),
             QStringLiteral("Connection lost; connecting to 127.0.0.1:%1 \u2026").arg(port));
    QVERIFY(h.prompts->log.isEmpty());
  }

  // Find WLAN Connection returns at once, keeps the link down for a second and then finds the
  // device again by itself.
  void findWlanConnectionReconnects() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    QElapsedTimer clock;
    clock.start();
    f.MI_WLANClick();
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!f.CB_WLAN->isChecked());
    QVERIFY(f.EWLANDevice->text().isEmpty());
    QVERIFY(Harness::waitFor([&] { return !f.session->connected(); }));
    QVERIFY(Harness::waitFor([&] {
      return f.L_Status->text().startsWith(QStringLiteral("Connection lost; connecting to"));
    }));
    QTest::qWait(700 - static_cast<int>(clock.elapsed()));
    QCOMPARE(h.sim.stats().connections, std::size_t{1});  // the pause holds
    QVERIFY(!f.CB_WLAN->isChecked());
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().connections >= 2; }));
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(h.waitSynchronised());
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    QCOMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QVERIFY(h.prompts->log.isEmpty());
  }

  // The indicator lags behind a link that has just gone: an operation then ends at once, sends
  // nothing, and says that the connection is lost.
  void anOperationWithoutALinkSaysSo() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    h.sim.stop();
    QVERIFY(Harness::waitFor([&] { return !f.session->connected(); }));
    f.CB_WLAN->setChecked(true);
    QElapsedTimer clock;
    clock.start();
    f.B_LadenClick();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(h.prompts->infos(), QStringList{"Connection to the device lost!"});
    QCOMPARE(f.L_Outcome->text(), QStringLiteral("Connection to the device lost!"));
  }

  // The keep-alive: one probe a tick while nothing else talks, never inside an operation: a
  // tick that falls inside a slot read is skipped, not sent after it. Its answer is not taken
  // for the next operation's.
  void keepAliveOnlyBetweenOperations() {
    constexpr int kTickMs = 400;
    sim::SimConfig config;
    config.latencyUs = 20000;  // 63 slots take about 1.3 s: three ticks fall inside
    sim::DeviceSimulator sim(config);
    QVERIFY(sim.start(0));
    LinkSettings settings;
    settings.host = "127.0.0.1";
    settings.port = sim.port();
    settings.keepAliveMs = kTickMs;
    auto scripted = std::make_unique<ScriptedPrompts>();
    ScriptedPrompts& prompts = *scripted;
    TFMain f(settings, std::move(scripted));
    QVERIFY(Harness::waitFor([&] { return sim.stats().keepAlives >= 2; }));  // the sync's, a tick's
    QVERIFY(!f.EWLANDevice->text().isEmpty() && !f.operationRunning());
    sim.clearLog();
    f.B_LadenClick();
    QCOMPARE(f.L_SBytes->text(), QStringLiteral("16128  OK!"));
    QTest::qWait(kTickMs / 4);
    QCOMPARE(sim.commandLog(), Log(63, {16}));
    QVERIFY(Harness::waitFor([&] { return sim.commandLog().size() == 64; }, 2 * kTickMs));
    QCOMPARE(sim.commandLog().back(), std::vector<std::uint8_t>{85});
    // The probe's answer (85) is on its way: the next synchronisation takes its own (90).
    auto c = sim.config();
    c.probeAnswer = 90;
    sim.setConfig(c);
    f.EWLANDevice->clear();
    f.B_SyncClick();
    QVERIFY(f.CB_Boot->isChecked());
    QVERIFY(!f.CB_Konfiguration->isChecked());
    QTRY_COMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QVERIFY(prompts.log.isEmpty());
  }

  void closingNeverReconnects() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    h.form->show();
    h.form->close();
    QVERIFY(h.form->Closing);
    h.sim.dropConnection();
    // More than one reconnect pause (250 ms) later it still has not connected again.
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
    QVERIFY(!h.form->Closing);
    h.prompts->answers = {true};
    h.form->MI_BeendenClick();
    QVERIFY(!h.form->isVisible());
    QVERIFY(h.form->Closing);
    h.form->MI_InfoClick();
    QCOMPARE(h.prompts->log.last(), QStringLiteral("modal"));
  }

  void closingOnTheRecorderTabEndsCleanly() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    h.form->show();
    h.form->setTabIndex(kRecorderTab);
    h.form->close();
    QCOMPARE(h.form->PC_main->currentWidget(), h.form->TS_Download);
    QElapsedTimer clock;
    clock.start();
    h.form.reset();
    QVERIFY(clock.elapsed() < 1000);
  }

  void closingWhileAnOperationWaits() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    auto c = h.sim.config();
    c.silent = true;
    h.sim.setConfig(c);
    h.form->show();
    h.later(200, [&] { h.form->close(); });
    QElapsedTimer clock;
    clock.start();
    h.form->B_SyncClick();  // waits for a probe answer that never comes
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!h.form->operationRunning());
    QVERIFY(h.prompts->log.isEmpty());
    clock.restart();
    h.form.reset();
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
  }

  // A connect that gets no answer at all runs on the device thread: the window's event loop
  // keeps turning, the handlers that need the link return at once, and closing is quick.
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
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
    });
    tick.start(5);
    for (int i = 0; i < 20; ++i) {
      form->B_SyncClick();
      form->B_LadenClick();
      QTest::qWait(10);
    }
    QVERIFY2(longest < 50, qPrintable(QString::number(longest)));
    QVERIFY(!form->CB_WLAN->isChecked());
    QVERIFY(!form->operationRunning());
    QCOMPARE(form->L_Status->text(), connectingText(peer.port()));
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
    auto c = h.sim.config();
    c.garbageOnce = {0x10};
    h.sim.setConfig(c);
    f.EWLANDevice->clear();
    const auto answers = h.sim.stats().answerWrites;
    h.when([&] { return h.sim.stats().answerWrites > answers; },
           [&] { h.later(100, [&] { f.timeOutNow(); }); });
    f.B_SyncClick();
    QVERIFY(h.sim.stats().answerWrites > answers);
    QVERIFY(!f.CB_Konfiguration->isChecked());
    QVERIFY(h.waitSynchronised());
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    QCOMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QVERIFY(h.prompts->log.isEmpty());
  }

  // The news of a connection that went and of the next one can come in either order, and late:
  // the indicator shows the link as it is, and only a connection that is up is synchronised.
  void theIndicatorShowsTheLinkWhateverOrderTheNewsComeIn() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.EWLANDevice->clear();
    f.showLinkState(true);
    f.showLinkState(false);  // late: the link is up
    QVERIFY(f.CB_WLAN->isChecked());
    QVERIFY(f.Timer3->isActive());
    QVERIFY(h.waitSynchronised());
    QCOMPARE(f.L_Status->text(), QStringLiteral("Connected to 127.0.0.1:%1").arg(h.sim.port()));
    // The other way round: the link has gone, and the news of its coming up arrives late.
    h.sim.stop();
    QVERIFY(Harness::waitFor([&] { return !f.session->connected() && !f.CB_WLAN->isChecked(); }));
    f.showLinkState(true);
    QVERIFY(!f.CB_WLAN->isChecked());
    QVERIFY(!f.Timer3->isActive());
    QVERIFY(f.L_Status->text().startsWith(QStringLiteral("Connection lost; connecting to")));
  }

  // A synchronisation ended by its time-out leaves its answer on the way. The next operation
  // takes its own answer (90), not the late one (85): whether that has come meanwhile or comes
  // while it starts, on the same connection.
  void aLateAnswerIsNotTakenByTheNextOperation() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    for (const bool arrivedMeanwhile : {true, false}) {
      h.sim.clearLog();
      auto c = h.sim.config();
      c.delayNextAnswerMs = 600;
      c.probeAnswer = 85;
      h.sim.setConfig(c);
      h.when([&] { return !h.sim.commandLog().empty(); }, [&] { f.timeOutNow(); });
      f.B_SyncClick();
      QVERIFY(!f.CB_Konfiguration->isChecked() && !f.CB_Boot->isChecked());
      c = h.sim.config();
      c.probeAnswer = 90;
      h.sim.setConfig(c);
      if (arrivedMeanwhile) QTest::qWait(700);
      f.EWLANDevice->clear();
      f.B_SyncClick();
      QVERIFY(f.CB_Boot->isChecked());
      QVERIFY(!f.CB_Konfiguration->isChecked());
      QVERIFY(h.waitSynchronised());
      QCOMPARE(h.sim.commandLog(), (Log{{85}, {85}, {18}}));
    }
    QCOMPARE(h.sim.stats().connections, std::size_t{1});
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
    f.setTabIndex(kRecorderTab);
    auto c = h.sim.config();
    c.delayNextAnswerMs = 600;
    h.sim.setConfig(c);
    h.sim.clearLog();
    h.when([&] { return !h.sim.commandLog().empty(); }, [&] { f.timeOutNow(); });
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

  // A device that is simply silent: a synchronisation's time-out with nothing half-read never
  // rebuilds the link (its late answer, if any, is one answer), and nothing goes out by itself.
  void aSilentDeviceIsNotReconnectedOverAndOver() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    auto c = h.sim.config();
    c.silent = true;
    h.sim.setConfig(c);
    h.sim.clearLog();
    h.when([&] { return h.sim.commandLog().size() == 1; }, [&] { f.timeOutNow(); });
    f.B_SyncClick();
    QVERIFY(f.session->connected());
    QCOMPARE(f.session->connection(), std::uint64_t{1});
    h.when([&] { return h.sim.commandLog().size() == 2; }, [&] { f.timeOutNow(); });
    f.B_SyncClick();
    QCOMPARE(h.sim.stats().connections, std::size_t{1});
    QCOMPARE(f.session->connection(), std::uint64_t{1});
    QVERIFY(f.session->connected());
    // Nothing more goes out by itself.
    QTest::qWait(500);
    QVERIFY(!f.operationRunning());
    QCOMPARE(h.sim.commandLog().size(), std::size_t{2});
    QCOMPARE(h.sim.stats().connections, std::size_t{1});
    QVERIFY(h.prompts->log.isEmpty());
  }

  // Closing while a finished scan's report shows: the window and its device thread are gone
  // within 200 ms.
  void closingWhileAScanReportShows() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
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
    h.form.reset();
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
  }

  // A device flooding unasked records: the window keeps answering, the process does not grow
  // with the flood, and operations get their answers through it and after it.
  void aFloodNeitherStallsTheWindowNorFillsMemory() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    const long before = residentKiB();
    const bool measured = kMeasuresMemory && before >= 0;
    // Measured all along: a program that keeps what floods in has the flood stopped before it
    // takes the machine's memory.
    constexpr long kBoundKiB = 16 * 1024;
    long grown = 0;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      grown = std::max(grown, residentKiB() - before);
      if (measured && grown >= kBoundKiB) {
        auto c = h.sim.config();
        c.flood = false;
        h.sim.setConfig(c);
      }
    });
    guard.start(5);
    auto c = h.sim.config();
    c.flood = true;
    h.sim.setConfig(c);
    f.EWLANDevice->clear();
    f.B_SyncClick();  // its probe starts the flood
    QTRY_COMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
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
    QTest::qWait(1500);
    c = h.sim.config();
    c.flood = false;
    h.sim.setConfig(c);
    QVERIFY2(longest < 100, qPrintable(QString::number(longest)));
    if (measured) QVERIFY2(grown < kBoundKiB, qPrintable(QString::number(grown)));
    f.EWLANDevice->clear();
    f.B_SyncClick();
    QTRY_COMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
    QVERIFY(f.CB_Konfiguration->isChecked());
    QVERIFY(h.prompts->log.isEmpty());
  }

  // Frames keep flowing after many exchanges: 40 synchronisations pass the 32-slot mark.
  void idleConnectedLinkDeliversEveryFrame() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    h.sim.clearLog();
    for (int i = 0; i < 40; ++i) {
      f.EWLANDevice->clear();
      f.B_SyncClick();
      QTRY_COMPARE(f.EWLANDevice->text(), QStringLiteral("LAN V03; ZAQ0010 V109"));
      QVERIFY(f.CB_Konfiguration->isChecked());
    }
    QCOMPARE(h.sim.commandLog().size(), std::size_t{80});
    QCOMPARE(h.sim.stats().connections, std::size_t{1});
  }
};

QTEST_MAIN(TestLink)
#include "tst_link.moc"
