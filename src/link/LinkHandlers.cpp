// Command sending, keep-alive, the link indicator, Find WLAN Connection, the synchronisation and
// the dispatch of received payloads.
#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "device/DeviceOperation.h"
#include "link/Identification.h"
#include "link/RxWindow.h"
#include "link/Wire.h"

QString TFMain::connectionLostText() { return ::connectionLostText(); }

void TFMain::SendCommand(const std::uint8_t* data, int length) {
  if (!CB_WLAN->isChecked()) return;
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  // An operation's commands go out only on the connection it started on.
  const std::optional<std::uint64_t> onlyOn = RxWindow ? RxWindow->boundConnection() : std::nullopt;
  if (!linkClient || !linkClient->write(data, size, onlyOn)) {
    if (onlyOn) {
      endWaiting(connectionLostText());  // the operation's own report says so
    } else {
      report(QStringLiteral("Access Point ZAQ7x not found!"));  // not while the window goes away
    }
    return;
  }
  restartTimer(Timer, 5000);
}

void TFMain::connectionLost() {
  // Find WLAN Connection and the close take the link down on purpose.
  if (!LinkEnabled.load() || Closing.load()) return;
  endWaiting(connectionLostText());
}

void TFMain::Timer1Timer() {
  // An operation is in progress.
  if (Timer->isActive() || Timer2->isActive() || operationRunning()) return;
  if (linkClient && linkClient->connected()) {
    const std::uint8_t probe = wire::kCmdProbe;
    linkClient->write(&probe, 1);  // a failure is the receive thread's to notice
  }
}

// The connection events arrive on whichever thread connected or disconnected; their effects
// belong to the window thread. Queued by name, so that Qt alone carries the call across.
void TFMain::TCPCConnected() {
  QMetaObject::invokeMethod(this, "showLinkState", Qt::QueuedConnection, Q_ARG(bool, true));
}

void TFMain::TCPCDisconnected() {
  QMetaObject::invokeMethod(this, "showLinkState", Qt::QueuedConnection, Q_ARG(bool, false));
}

void TFMain::showLinkState(bool up) {
  // A connection the window drops itself is announced from this thread, the next one from the
  // receive thread, and the two can arrive in either order: show what the link is now.
  const bool connected = linkClient && linkClient->connected();
  showLinkStatus(connected);
  CB_WLAN->setChecked(connected);
  if (up && connected) {
    ++linkUps_;
    Timer3->start();
    // An operation may be waiting for this connection; a plain Unix dispatcher would sleep on.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->interrupt();
  }
}

void TFMain::MI_WLANClick() {
  LinkEnabled = false;
  CB_WLAN->setChecked(false);
  EWLANDevice->clear();
  Timer->setInterval(1000);
  Timer->start();
  Busy = 1;
  pumpWhile([this] { return Busy == 1; });
  LinkEnabled = true;
  Timer->stop();
}

void TFMain::Timer3Timer() {
  Timer3->stop();
  B_SyncClick();
}

namespace {
void setDownloadGroup(QGroupBox* group, bool enabled) {
  // Its caption turns grey with it (the window's sheet colours a disabled group's title).
  group->setEnabled(enabled);
}
}  // namespace

void TFMain::B_SyncClick() {
  // Never one synchronisation inside another: a new connection restarts the running one on that
  // connection, and one asked for while another operation waits runs when that has ended.
  if (syncRunning_) {
    syncRestart_ = true;
    return;
  }
  if (operationRunning()) {
    syncDeferred_ = true;
    return;
  }
  CB_Boot->setChecked(false);
  CB_Konfiguration->setChecked(false);
  setDownloadGroup(GB_Download, false);
  if (!CB_WLAN->isChecked()) return;

  B_Sync->setEnabled(false);
  syncRunning_ = true;
  do {
    DeviceWait wait(*this);
    // This round serves the connection the wait has bound it to, one it has rebuilt included.
    syncRestart_ = false;
    syncDeferred_ = false;
    Busy = 1;
    DeviceState = -1;
    const std::uint8_t probe = wire::kCmdProbe;
    SendCommand(&probe, 1);
    if (!wait.until([this] { return DeviceState == -1 && Busy == 1 && !syncRestart_; })) break;
    if (syncRestart_) continue;

    if (DeviceState == wire::kRecFactory) {
      CB_Boot->setChecked(true);
      setDownloadGroup(GB_Download, true);
    } else if (DeviceState == wire::kRecSoftware) {
      CB_Konfiguration->setChecked(true);
      setDownloadGroup(GB_Download, true);
    }
    if (DeviceState == wire::kRecFactory || DeviceState == wire::kRecSoftware) {
      // The answer is not awaited: the identification record fills the text when it comes, and
      // the time-out of this send ends the Busy state.
      const std::uint8_t identify = wire::kCmdIdentify;
      SendCommand(&identify, 1);
    } else {
      Busy = 0;
    }
  } while (syncRestart_);
  syncRunning_ = false;
  B_Sync->setEnabled(true);
}

void TFMain::RxWndProc(const std::uint8_t* data, std::size_t size) {
  dispatchPayload(data, size, *this);
}

void TFMain::identification(const std::uint8_t* record) {
  EWLANDevice->setText(QString::fromStdString(identificationText(record)));
}
