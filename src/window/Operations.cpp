// How a handler runs a device operation: on the session's thread, while this one waits in an
// event loop that sleeps until something arrives, and how it reports the outcome.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "device/DeviceSession.h"
#include "window/Main_eng.h"

void TFMain::processPendingOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TFMain::report(const QString& text) {
  if (Closing) return;
  showOutcome(text);
  prompts_->information(this, text);
}

Outcome TFMain::runOperation(DeviceOperation& operation,
                             const std::function<void(const Progress&)>& onProgress) {
  // The synchronisation after a connection takes a few milliseconds: a click that comes then
  // waits for its end rather than being turned away.
  while (syncRunning_ && session->running() && !Closing) {
    QEventLoop pause;
    bool ended = false;
    connect(session.get(), &DeviceSession::operationEnded, &pause, [&] {
      ended = true;
      pause.quit();
    });
    pause.exec();
    if (!ended) break;  // the application quits: no loop runs any more
  }
  if (onProgress) connect(&operation, &DeviceOperation::progressed, this, onProgress);
  const Outcome outcome = session->run(operation);
  disconnect(&operation, &DeviceOperation::progressed, this, nullptr);
  // A connection that came up meanwhile is synchronised now, from the main loop.
  if (syncDeferred_ && !Closing) {
    syncDeferred_ = false;
    Timer3->start();
  }
  return outcome;
}

bool TFMain::operationRunning() const { return session && session->running(); }

void TFMain::timeOutNow() {
  if (session) session->timeOutNow();
}
