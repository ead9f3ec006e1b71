// The link indicator, Find WLAN Connection and the synchronisation after each connection.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "device/DeviceSession.h"
#include "device/Synchronisation.h"
#include "window/Main_eng.h"

namespace {
// How long Find WLAN Connection keeps the link down before it looks for the device again.
constexpr int kFindPauseMs = 1000;
}  // namespace

void TFMain::showLinkState(bool up) {
  // Announcements of a connection that went and of the next one can follow each other closely:
  // show what the link is now.
  const bool connected = session && session->connected();
  // A connection that went is reported even when the next is already there: that one has still
  // to identify itself.
  if (!up || !connected) showLinkStatus(false);
  if (connected) showLinkStatus(true);
  CB_WLAN->setChecked(connected);
  if (up && connected) Timer3->start();
}

void TFMain::MI_WLANClick() {
  CB_WLAN->setChecked(false);
  EWLANDevice->clear();
  // Also the way out of a long wait: the running operation ends as on a lost link.
  session->setLinkEnabled(false);
  QTimer::singleShot(kFindPauseMs, this, [this] {
    if (!Closing) session->setLinkEnabled(true);
  });
}

void TFMain::Timer3Timer() {
  Timer3->stop();
  synchronise(true);
}

void TFMain::B_SyncClick() { synchronise(false); }

void TFMain::synchronise(bool afterConnection) {
  // Never one synchronisation inside another: a new connection restarts the running one on that
  // connection, and one asked for while another operation runs follows when that has ended.
  if (syncRunning_) {
    syncRestart_ = true;
    syncRestartAfterConnection_ = syncRestartAfterConnection_ || afterConnection;
    return;
  }
  if (operationRunning()) {
    syncDeferred_ = true;
    return;
  }
  CB_Boot->setChecked(false);
  CB_Konfiguration->setChecked(false);
  GB_Download->setEnabled(false);  // its caption turns grey with it
  if (!CB_WLAN->isChecked()) return;

  B_Sync->setEnabled(false);
  syncRunning_ = true;
  syncRestart_ = false;
  syncRestartAfterConnection_ = false;
  for (;;) {
    Synchronisation sync;
    // The identification record comes between operations (DeviceSession::identified).
    sync.setWaitForIdentification(false);
    // The one after a connection must not fail because of the page shown: on the Recorder page
    // the probe's answer would be a Recorder record, the wait would time out and the device
    // would stay unsynchronised until the user came back to press "Synchronize".
    sync.setAnswersOnEveryPage(afterConnection);
    // A connection the session makes before the synchronisation's probe is announced before its
    // end, and has heard it; one announced after its end has not.
    bool ended = false;
    bool upAfterEnd = false;
    const auto end = connect(&sync, &DeviceOperation::finished, this, [&ended] { ended = true; });
    const auto up = connect(session.get(), &DeviceSession::linkChanged, this,
                            [&](bool isUp) { upAfterEnd = upAfterEnd || (isUp && ended); });
    const Outcome outcome = runOperation(sync);
    disconnect(end);
    disconnect(up);
    if (Closing) return;
    // The connection it ran on needs no second synchronisation: else a device that never
    // answers would be reconnected and synchronised again and again.
    if (outcome.ending != Outcome::Ending::LinkLost && !upAfterEnd) {
      syncRestart_ = false;
      Timer3->stop();
    }
    CB_Boot->setChecked(sync.runsFactoryImage());
    CB_Konfiguration->setChecked(sync.runsSoftware());
    GB_Download->setEnabled(sync.runsFactoryImage() || sync.runsSoftware());
    if (!syncRestart_ || !CB_WLAN->isChecked()) break;
    syncRestart_ = false;
    afterConnection = std::exchange(syncRestartAfterConnection_, false);
  }
  syncRunning_ = false;
  B_Sync->setEnabled(true);
}
