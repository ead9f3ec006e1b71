#include "app/DeviceWait.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "app/Main_eng.h"

DeviceWait::DeviceWait(TFMain& form, Answers answers)
    : form_(form), rx_(*form.RxWindow), answers_(answers), previous_(rx_.intake()) {
  // Between two waits the operation decides what to send next: an answer that arrives then
  // waits for the next turn.
  rx_.setIntake(answers_ == Answers::OneAtATime ? RxWindow::Intake::Hold : RxWindow::Intake::All);
  if (!rx_.boundConnection()) {
    binds_ = true;
    rx_.bindTo(form.operationConnection());
  }
}

DeviceWait::~DeviceWait() {
  rx_.setIntake(previous_);
  if (binds_) rx_.unbind();
  // An enclosing wait takes what is held on its own turns; without one it is treated now.
  if (previous_ == RxWindow::Intake::All) {
    while (rx_.deliverHeld()) {
    }
  }
  if (binds_) form_.operationEnded();
}

bool DeviceWait::until(const std::function<bool()>& keepWaiting) {
  const bool one = answers_ == Answers::OneAtATime;
  while (keepWaiting()) {
    if (form_.Closing.load()) return false;
    if (rx_.deliverHeld()) continue;
    rx_.setIntake(one ? RxWindow::Intake::OneThenHold : RxWindow::Intake::All);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    rx_.setIntake(one ? RxWindow::Intake::Hold : RxWindow::Intake::All);
  }
  return !form_.Closing.load();
}
