// The shared wait state: how an operation waits for the device and reports its outcome.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"

void TFMain::pumpWhile(const std::function<bool()>& cond) {
  DeviceWait wait(*this);
  wait.until(cond);
}

void TFMain::processPendingOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TFMain::restartTimer(QTimer* timer, int intervalMs) {
  timer->stop();
  timer->setInterval(intervalMs);
  timer->start();
}

void TFMain::report(const QString& text) {
  if (!Closing.load()) prompts_->information(this, text);
}

void TFMain::TimerTimer() {
  StatusText = QStringLiteral("Timeout: Device doesn't respond!");
  Timer->stop();
  Busy = 0;
  DeviceState = 5;
  Timer2->stop();
}
