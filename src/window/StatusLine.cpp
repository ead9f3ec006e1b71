// The status line: which device address the link is trying, whether it is connected, a hint when
// nothing answers, and the outcome of the last operation.
#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "window/Main_eng.h"

namespace {
// How long the link may look for the device before the status line says what to do.
constexpr int kNoAnswerHintMs = 4000;
}  // namespace

void TFMain::buildStatusLine() {
  L_Status = new QLabel(this);
  L_Status->setAccessibleName(QStringLiteral("Connection status"));
  statusBar()->addPermanentWidget(L_Status);
  statusBar()->setSizeGripEnabled(false);
  noAnswerTimer_ = new QTimer(this);
  noAnswerTimer_->setSingleShot(true);
  noAnswerTimer_->setInterval(kNoAnswerHintMs);
  connect(noAnswerTimer_, &QTimer::timeout, this, &TFMain::noAnswerYet);
  showLinkStatus(false);
}

QString TFMain::deviceAddressText() const {
  const QString host = QString::fromStdString(TCPC.host);
  return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
         QLatin1Char(':') + QString::number(TCPC.port);
}

void TFMain::showLinkStatus(bool up) {
  if (up) {
    linkShownUp_ = true;
    noAnswerTimer_->stop();
    L_Status->setText(QStringLiteral("Connected to %1").arg(deviceAddressText()));
    return;
  }
  // Every failed attempt reports the link down again: the first report says it, the hint follows.
  if (!linkShownUp_ && !L_Status->text().isEmpty()) return;
  L_Status->setText((linkShownUp_ ? QStringLiteral("Connection lost; connecting to %1 …")
                                  : QStringLiteral("Connecting to %1 …"))
                        .arg(deviceAddressText()));
  linkShownUp_ = false;
  noAnswerTimer_->start();
}

void TFMain::noAnswerYet() {
  if (CB_WLAN->isChecked()) return;
  L_Status->setText(QStringLiteral("No answer from the device at %1 — join its Wi-Fi access point")
                        .arg(deviceAddressText()));
}

void TFMain::showOutcome(const QString& text) {
  statusBar()->showMessage(text.section(QLatin1Char('\n'), 0, 0));
}
