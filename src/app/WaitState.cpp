// The shared wait state: how an operation waits for the device and reports its outcome.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "link/RxWindow.h"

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
  if (Closing.load()) return;
  showOutcome(text);
  prompts_->information(this, text);
}

void TFMain::TimerTimer() { endWaiting(QStringLiteral("Timeout: Device doesn't respond!")); }

void TFMain::endWaiting(const QString& text) {
  StatusText = text;
  Timer->stop();
  Busy = 0;
  DeviceState = 5;
  Timer2->stop();
}

bool TFMain::operationRunning() const { return RxWindow && RxWindow->boundConnection(); }

void TFMain::operationEnded() {
  // A connection that came up meanwhile is synchronised now, from the main loop.
  if (syncDeferred_ && !Closing.load()) {
    syncDeferred_ = false;
    Timer3->start();
  }
}
