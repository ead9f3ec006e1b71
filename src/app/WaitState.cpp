// The shared wait state: how an operation waits for the device and reports its outcome.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "app/Main_eng.h"

namespace {
constexpr int kSpinUs = 100;  // how long a wait looks for its answer before it sleeps
}  // namespace

void TFMain::pumpWhile(const std::function<bool()>& cond) {
  // On a fast link the answer is usually there within a few tens of microseconds: look for it
  // briefly before going to sleep, which saves the wake-up of a sleeping thread per exchange.
  const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinUs);
  while (cond() && !Closing.load() && std::chrono::steady_clock::now() < spinUntil) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Then sleep until a payload, a timer or user input arrives.
  while (cond() && !Closing.load()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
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
