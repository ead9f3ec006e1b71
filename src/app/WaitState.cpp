// The shared wait state: how an operation waits for the device and reports its outcome.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "device/DeviceOperation.h"
#include "link/ReThread.h"
#include "link/RxWindow.h"

namespace {
// How long an operation waits for the connection that replaces one left out of step (a refused
// connect is retried four times a second, one that gets no answer gives up after 1.5 s).
constexpr int kFreshConnectionWaitMs = 3000;
}  // namespace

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

void TFMain::TimerTimer() {
  endWaiting(timeoutText());
  noteTimeout();
}

void TFMain::noteTimeout() {
  if (!linkClient) return;
  if (operationRunning()) {
    // Its answers may still come; the operation ends first, then the stream counts as out of
    // step (see operationEnded).
    outOfStep_ = *RxWindow->boundConnection();
  } else if (ReceiveThread && ReceiveThread->midFrame()) {
    // An answer was owed and a frame has not ended: a bogus length word may be swallowing
    // every answer.
    outOfStep_ = linkClient->connection();
    linkClient->disconnect(*outOfStep_);
  }
}

std::uint64_t TFMain::operationConnection() {
  if (!linkClient) return 0;
  const std::uint64_t current = linkClient->connection();
  if (outOfStep_ && *outOfStep_ != current) outOfStep_.reset();  // rebuilt meanwhile
  if (!outOfStep_ || Closing.load() || !LinkEnabled.load()) return current;
  outOfStep_.reset();
  // Nothing the ended operation still has on its way may reach this one: it starts on a new
  // connection. Meanwhile it counts as running (the synchronisation waits) and what arrives is
  // held for it; what the old connection still delivers is dropped.
  RxWindow->bindTo(current + 1);
  const int ups = linkUps_;
  linkClient->disconnect(current);
  bool late = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  connect(&deadline, &QTimer::timeout, [&late] { late = true; });
  deadline.start(kFreshConnectionWaitMs);
  pumpWhile([&] {
    return !late &&
           !(linkUps_ > ups && linkClient->connected() && linkClient->connection() > current);
  });
  // The new connection is synchronised once the operation has ended.
  if (Timer3->isActive()) {
    Timer3->stop();
    syncDeferred_ = true;
  }
  return linkClient->connection();
}

void TFMain::endWaiting(const QString& text) {
  StatusText = text;
  Timer->stop();
  Busy = 0;
  DeviceState = 5;
  Timer2->stop();
}

bool TFMain::operationRunning() const { return RxWindow && RxWindow->boundConnection(); }

void TFMain::operationEnded() {
  // A time-out with a frame left unfinished: rebuild now rather than at the next operation, so
  // that the link comes back and synchronises by itself.
  if (outOfStep_ && linkClient && *outOfStep_ == linkClient->connection() && ReceiveThread &&
      ReceiveThread->midFrame() && LinkEnabled.load() && !Closing.load()) {
    linkClient->disconnect(*outOfStep_);
  }
  // A connection that came up meanwhile is synchronised now, from the main loop.
  if (syncDeferred_ && !Closing.load()) {
    syncDeferred_ = false;
    Timer3->start();
  }
}
