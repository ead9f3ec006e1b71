#include "link/RxWindow.h"

#include <QAbstractEventDispatcher>

#include "link/ReThread.h"

RxWindow::RxWindow(DispatchTarget& target, const std::atomic<bool>& closing, QObject* parent)
    : QObject(parent), target_(target), closing_(closing) {
  const auto* dispatcher = QAbstractEventDispatcher::instance();
  wakeAfterPayload_ = dispatcher && !dispatcher->inherits("QEventDispatcherGlib");
}

void RxWindow::dispatch(const std::uint8_t* data, std::size_t size) {
  ++dispatched_;
  dispatchPayload(data, size, target_);
}

bool RxWindow::deliverHeld() {
  if (closing_.load()) held_.clear();
  if (held_.empty()) return false;
  const std::vector<std::uint8_t> payload = std::move(held_.front());
  held_.pop_front();
  dispatch(payload.data(), payload.size());
  return true;
}

bool RxWindow::event(QEvent* e) {
  if (e->type() != RxDataEvent::kType) return QObject::event(e);
  // A window that is closing takes no more frames.
  if (closing_.load()) return true;
  auto& payload = static_cast<RxDataEvent*>(e)->payload();
  // Answers keep their order: what is held goes first.
  if (intake_ == Intake::Hold || (intake_ == Intake::OneThenHold && !held_.empty())) {
    held_.push_back(std::move(payload));
    return true;
  }
  if (intake_ == Intake::All) {
    while (deliverHeld()) {
    }
  }
  if (intake_ == Intake::OneThenHold) intake_ = Intake::Hold;
  dispatch(payload.data(), payload.size());
  // A wait sleeps until its condition changes. Qt's plain Unix dispatcher goes back to sleep
  // after delivering posted events, so the wait would miss this payload's effect until the next
  // event: wake it. The GLib dispatcher returns after delivering them by itself.
  if (wakeAfterPayload_) QAbstractEventDispatcher::instance()->interrupt();
  return true;
}
