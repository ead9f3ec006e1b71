// The synchronisation the program starts by itself after a connection, whatever page is shown,
// and Find WLAN Connection as the way out of a long wait, against the simulator.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "UiHarness.h"
#include "device/DeviceSession.h"

namespace {
using Log = std::vector<std::vector<std::uint8_t>>;
}  // namespace

class TestSynchronisation : public QObject {
  Q_OBJECT

 private slots:
  // On the Recorder page the synchronisation after a reconnection takes its own two answers:
  // the device is synchronised at once and the next operation runs on the same connection. One
  // asked for on that page follows the page's routing and ends unsynchronised; its time-out does
  // not cost the connection either.
  void aReconnectionOnTheRecorderPageSynchronises() {
    Harness h;
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.setTabIndex(kRecorderTab);
    f.EWLANDevice->clear();
    h.sim.dropConnection();
    QVERIFY(Harness::waitFor([&] { return !f.CB_WLAN->isChecked(); }));
    QVERIFY(h.waitSynchronised(2000));
    QVERIFY(f.CB_Konfiguration->isChecked());
    QVERIFY(f.B_Start->isEnabled() && f.RB_Vozore->isEnabled());
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
    const auto listOnce = [&] {
      h.prompts->log.clear();
      QElapsedTimer clock;
      clock.start();
      f.B_ListClick();
      QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
      QCOMPARE(h.prompts->infos(), QStringList{"List loaded successfully!"});
    };
    listOnce();
    const auto writes = h.sim.stats().answerWrites;
    h.when([&] { return h.sim.stats().answerWrites > writes; },
           [&] { h.later(100, [&] { f.timeOutNow(); }); });
    f.B_SyncClick();
    QVERIFY(!f.CB_Konfiguration->isChecked());
    listOnce();
    QCOMPARE(h.sim.stats().connections, std::size_t{2});
  }

  // Find WLAN Connection is the way out of a long wait: the running operation ends at once as on
  // a lost link, nothing more of it goes out, and the link stays down for its second before it
  // comes back and synchronises.
  void findWlanConnectionEndsTheRunningOperation() {
    sim::SimConfig config;
    config.latencyUs = 30000;  // 63 slots take about 2 s
    Harness h(config);
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    QElapsedTimer clock;
    std::size_t sentBefore = 0;
    h.when([&] { return h.sim.commandCount() >= 5; },
           [&] {
             sentBefore = h.sim.commandCount();
             clock.start();
             f.MI_WLANClick();
           });
    f.B_LadenClick();
    QVERIFY(clock.isValid());
    QVERIFY2(clock.elapsed() < 300, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(h.prompts->infos().size(), qsizetype{1});
    QVERIFY2(
        h.prompts->infos().first().startsWith(QStringLiteral("Connection to the device lost!")),
        qPrintable(h.prompts->infos().first()));
    QVERIFY(!f.CB_WLAN->isChecked());
    QVERIFY(Harness::waitFor([&] { return !f.session->connected(); }));
    const std::size_t sent = h.sim.commandCount();
    QVERIFY(sent <= sentBefore + 1);  // a request on its way at the click, no more
    QTest::qWait(800 - static_cast<int>(clock.elapsed()));
    QCOMPARE(h.sim.stats().connections, std::size_t{1});
    QCOMPARE(h.sim.commandCount(), sent);
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().connections >= 2; }));
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(h.waitSynchronised());
  }

  // "Update Firmware" is enabled on the probe's answer and the identification is asked for
  // without a wait: a device that never identifies itself is synchronised at once, and stays on
  // its connection.
  void aDeviceThatNeverIdentifiesItselfIsSynchronisedAtOnce() {
    sim::SimConfig config;
    config.identifySilent = true;
    QElapsedTimer clock;
    clock.start();
    Harness h(config);
    TFMain& f = *h.form;
    QVERIFY(Harness::waitFor([&] { return f.GB_Download->isEnabled() && !f.operationRunning(); },
                             3000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(f.CB_Konfiguration->isChecked());
    QVERIFY(f.B_Sync->isEnabled());
    QVERIFY(f.EWLANDevice->text().isEmpty());
    // The request for the identification leaves right after the probe's answer: the device may
    // not have read it yet.
    QVERIFY(Harness::waitFor([&] { return h.sim.commandCount() >= 2; }));
    QCOMPARE(h.sim.commandLog(), (Log{{85}, {18}}));
    h.sim.clearLog();
    f.B_SyncClick();
    QVERIFY(f.CB_Konfiguration->isChecked());
    QVERIFY(Harness::waitFor([&] { return h.sim.commandCount() >= 2; }));
    QCOMPARE(h.sim.commandLog(), (Log{{85}, {18}}));
    QCOMPARE(h.sim.stats().connections, std::size_t{1});
    QVERIFY(h.prompts->log.isEmpty());
  }
};

QTEST_MAIN(TestSynchronisation)
#include "tst_synchronisation.moc"
