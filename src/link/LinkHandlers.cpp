// Command sending, keep-alive, the link indicator, Find WLAN Connection, the synchronisation and
// the dispatch of received payloads.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/Main_eng.h"
#include "link/Identification.h"
#include "link/Wire.h"

void TFMain::SendCommand(const std::uint8_t* data, int length) {
  if (!CB_WLAN->isChecked()) return;
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (!linkClient || !linkClient->write(data, size)) {
    report(QStringLiteral("Access Point ZAQ7x not found!"));  // not while the window goes away
    return;
  }
  restartTimer(Timer, 5000);
}

void TFMain::Timer1Timer() {
  if (Timer->isActive() || Timer2->isActive()) return;  // an operation is in progress
  if (linkClient && linkClient->connected()) {
    const std::uint8_t probe = wire::kCmdProbe;
    linkClient->write(&probe, 1);  // a failure is the receive thread's to notice
  }
}

// The connection events arrive on whichever thread connected or disconnected; their effects
// belong to the window thread.
void TFMain::TCPCConnected() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        CB_WLAN->setChecked(true);
        Timer3->start();
      },
      Qt::QueuedConnection);
}

void TFMain::TCPCDisconnected() {
  QMetaObject::invokeMethod(
      this, [this] { CB_WLAN->setChecked(false); }, Qt::QueuedConnection);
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
  group->setEnabled(enabled);
  group->setStyleSheet(enabled ? QStringLiteral("QGroupBox { color: black; }")
                               : QStringLiteral("QGroupBox { color: gray; }"));
}
}  // namespace

void TFMain::B_SyncClick() {
  CB_Boot->setChecked(false);
  CB_Konfiguration->setChecked(false);
  setDownloadGroup(GB_Download, false);
  if (!CB_WLAN->isChecked()) return;

  B_Sync->setEnabled(false);
  Busy = 1;
  DeviceState = -1;
  const std::uint8_t probe = wire::kCmdProbe;
  SendCommand(&probe, 1);
  pumpWhile([this] { return DeviceState == -1 && Busy == 1; });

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
  B_Sync->setEnabled(true);
}

void TFMain::RxWndProc(const std::uint8_t* data, std::size_t size) {
  dispatchPayload(data, size, *this);
}

void TFMain::identification(const std::uint8_t* record) {
  EWLANDevice->setText(QString::fromStdString(identificationText(record)));
}
