// The status line: which device address the link is trying, whether the device is there, a hint
// when nothing answers, and the outcome of the last operation.
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTimer>

#include "device/DeviceSession.h"
#include "link/DeviceAddress.h"
#include "window/Main_eng.h"

namespace {
// How long the link may look for the device before the status line says what to do.
constexpr int kNoAnswerHintMs = 4000;
}  // namespace

void TFMain::buildStatusLine() {
  // Labels, not the bar's own message: they take the window's colours and screen readers read
  // their text (a label's name is its text while it has no name of its own).
  L_Outcome = new QLabel(this);
  L_Outcome->setAccessibleDescription(QStringLiteral("Outcome of the last operation"));
  // A long outcome must not widen the window: it is cut, and its tooltip has it whole.
  L_Outcome->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  L_Outcome->setMinimumWidth(1);
  statusBar()->addWidget(L_Outcome, 1);
  L_Status = new QLabel(this);
  L_Status->setAccessibleDescription(QStringLiteral("Connection status"));
  statusBar()->addPermanentWidget(L_Status);
  statusBar()->setSizeGripEnabled(false);
  noAnswerTimer_ = new QTimer(this);
  noAnswerTimer_->setSingleShot(true);
  noAnswerTimer_->setInterval(kNoAnswerHintMs);
  connect(noAnswerTimer_, &QTimer::timeout, this, &TFMain::noAnswerYet);
  showLinkStatus(false);
}

QString TFMain::deviceAddressText() const {
  return QString::fromStdString(::deviceAddressText(TCPC.host, TCPC.port));
}

void TFMain::showLinkStatus(bool up) {
  if (up) {
    // A connection alone proves nothing (a device can accept and stay mute): "Connected" waits
    // for the device to identify itself, and the hint follows if it does not.
    if (!deviceIdentified_ && !noAnswerTimer_->isActive()) noAnswerTimer_->start();
    return;
  }
  deviceIdentified_ = false;
  // Every failed attempt reports the link down again: the first report says it, the hint follows.
  if (!linkShownUp_ && !L_Status->text().isEmpty()) return;
  L_Status->setText((linkShownUp_ ? QStringLiteral("Connection lost; connecting to %1 …")
                                  : QStringLiteral("Connecting to %1 …"))
                        .arg(deviceAddressText()));
  linkShownUp_ = false;
  noAnswerTimer_->start();
}

void TFMain::deviceIdentified() {
  // An identification that was on its way when the link went down names no connection.
  if (!session || !session->connected()) return;
  deviceIdentified_ = true;
  linkShownUp_ = true;
  noAnswerTimer_->stop();
  L_Status->setText(QStringLiteral("Connected to %1").arg(deviceAddressText()));
}

void TFMain::noAnswerYet() {
  if (deviceIdentified_) return;
  L_Status->setText(QStringLiteral("No answer from the device at %1 — join its Wi-Fi access point")
                        .arg(deviceAddressText()));
}

void TFMain::showOutcome(const QString& text) {
  const QString line = text.section(QLatin1Char('\n'), 0, 0);
  L_Outcome->setText(line);
  L_Outcome->setToolTip(line);
  // Screen readers speak an alert; the label's own name change only updates what they show.
  QAccessibleEvent alert(L_Outcome, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
  emit outcomeShown(line);
}
