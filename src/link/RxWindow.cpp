#include "link/RxWindow.h"

#include <QAbstractEventDispatcher>

#include "link/ReThread.h"
#include "link/TsanAnnotate.h"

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
  while (!held_.empty()) {
    // Connections come one after another, so everything behind a newer one is newer too.
    if (bound_ && held_.front().connection > *bound_) return false;
    const Item item = std::move(held_.front());
    held_.pop_front();
    if (bound_ && item.connection < *bound_) continue;  // from before the operation started
    if (!item.lost) {
      dispatch(item.payload.data(), item.payload.size());
    } else if (bound_) {
      target_.connectionLost();
    } else {
      continue;  // no operation waits on that connection
    }
    return true;
  }
  return false;
}

bool RxWindow::event(QEvent* e) {
  tsanAcquire(e);  // pairs with the receive thread's release before it posts
  if (e->type() != RxDataEvent::kType) return QObject::event(e);
  // A window that is closing takes no more frames.
  if (closing_.load()) return true;
  auto* data = static_cast<RxDataEvent*>(e);
  // Answers keep their order: what is held goes first.
  held_.push_back(
      {std::move(data->payload()), data->connection(), data->lost(), data->takeCredit()});
  bool delivered = false;
  if (intake_ == Intake::All) {
    while (deliverHeld()) delivered = true;
  } else if (intake_ == Intake::OneThenHold && deliverHeld()) {
    delivered = true;
    intake_ = Intake::Hold;
  }
  // A wait sleeps until its condition changes. Qt's plain Unix dispatcher goes back to sleep
  // after delivering posted events, so the wait would miss this payload's effect until the next
  // event: wake it. The GLib dispatcher returns after delivering them by itself.
  if (delivered && wakeAfterPayload_) QAbstractEventDispatcher::instance()->interrupt();
  return true;
}
