// A call the device thread hands to an object on another thread (its progress, its end, the
// link's state). Built whole before it is posted, so that the thread checker, which cannot see
// through Qt's queue, sees the hand-over: the event is released when posted and acquired when
// run.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <functional>

#include "link/TsanAnnotate.h"

class Announcement : public QEvent {
 public:
  static QEvent::Type kind() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit Announcement(std::function<void()> call) : QEvent(kind()), call_(std::move(call)) {}
  // Also one whose receiver went away unrun is taken over before it goes.
  ~Announcement() override { tsanAcquire(this); }

  // Any thread: call runs on receiver's thread, unless the receiver is gone by then. On the
  // receiver's own thread it runs now: that thread may be busy with an operation until its end.
  static void post(QObject* receiver, std::function<void()> call) {
    if (receiver->thread() == QThread::currentThread()) {
      call();
      return;
    }
    auto* event = new Announcement(std::move(call));
    tsanRelease(event);
    QCoreApplication::postEvent(receiver, event);
  }
  // In the receiver's event(): runs an announcement; false for any other event.
  static bool handle(QEvent* event) {
    tsanAcquire(event);  // before its type is read; nothing for an event that is not one
    if (event->type() != kind()) return false;
    static_cast<Announcement*>(event)->call_();
    return true;
  }

 private:
  std::function<void()> call_;
};
