// The window thread's receiver of the payloads the receive thread posts (WM_RXDATA). It hands
// each payload straight to the dispatcher, or holds it back while an operation is between two
// waits, so that an operation sees the device's answers one at a time. An operation is bound to
// the connection it started on: it is told when that connection is lost, it never sees a payload
// of another connection, and payloads of a newer one wait until it has ended.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "link/Dispatcher.h"
#include "link/FlowGate.h"

class RxWindow : public QObject {
 public:
  // What happens to a payload that arrives.
  enum class Intake {
    All,          // dispatched at once (no operation waits, or it takes every answer)
    OneThenHold,  // the first is dispatched, later ones are held
    Hold,         // held in arrival order
  };

  RxWindow(DispatchTarget& target, const std::atomic<bool>& closing, QObject* parent = nullptr);

  Intake intake() const { return intake_; }
  void setIntake(Intake intake) { intake_ = intake; }
  // Treats the oldest held item the bound operation may see; false when there is none.
  bool deliverHeld();
  std::size_t heldCount() const { return held_.size(); }
  // Payloads dispatched so far, injected ones included.
  std::uint64_t dispatched() const { return dispatched_; }

  void dispatch(const std::uint8_t* data, std::size_t size);

  // The connection the running operation started on (none between operations).
  void bindTo(std::uint64_t connection) { bound_ = connection; }
  void unbind() { bound_.reset(); }
  std::optional<std::uint64_t> boundConnection() const { return bound_; }

 protected:
  bool event(QEvent* e) override;

 private:
  struct Item {
    std::vector<std::uint8_t> payload;
    std::uint64_t connection = 0;
    bool lost = false;        // the connection is gone
    FlowGate::Credit credit;  // given back when the item has been treated or dropped
  };

  DispatchTarget& target_;
  const std::atomic<bool>& closing_;
  Intake intake_ = Intake::All;
  std::deque<Item> held_;
  std::optional<std::uint64_t> bound_;
  std::uint64_t dispatched_ = 0;
  bool wakeAfterPayload_ = true;
};
