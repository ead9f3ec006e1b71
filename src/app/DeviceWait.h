// The one way a device operation waits for the device. It sleeps until a payload, a timer or user
// input arrives (it never spins), hands the operation the device's answers one at a time, and
// ends when the window closes. The outermost wait binds the operation to the connection it
// starts on: its commands go out on that connection only, its loss ends the operation, and
// nothing of a newer connection is treated before the operation has ended. After an operation's
// time-out that is a new connection, so that no late answer of the old one is taken.
#pragma once

#include <functional>

#include "link/RxWindow.h"

class TFMain;

class DeviceWait {
 public:
  enum class Answers {
    OneAtATime,  // a burst of answers is treated one per turn of the operation's loop
    AllQueued,   // every answer that has arrived is treated before the operation looks again
  };

  explicit DeviceWait(TFMain& form, Answers answers = Answers::OneAtATime);
  // Answers still held are treated as they would have been without an operation waiting.
  ~DeviceWait();
  DeviceWait(const DeviceWait&) = delete;
  DeviceWait& operator=(const DeviceWait&) = delete;

  // Waits while keepWaiting() holds. False when it ended because the window is closing.
  bool until(const std::function<bool()>& keepWaiting);

 private:
  TFMain& form_;
  RxWindow& rx_;
  Answers answers_;
  RxWindow::Intake previous_;
  bool binds_ = false;  // the outermost wait of an operation
};
