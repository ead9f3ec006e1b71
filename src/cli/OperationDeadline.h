// A time limit for an operation run on the caller's thread, which the operation holds until its
// end: a thread of its own ends the operation's wait at the deadline as its time-out would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "device/DeviceOperation.h"

class OperationDeadline {
 public:
  OperationDeadline(DeviceOperation& operation, std::chrono::steady_clock::time_point deadline)
      : watcher_([this, &operation, deadline](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          // Woken early only by the stop that the destructor requests. Past the deadline the
          // time-out is asked for again and again: the operation may not have started its
          // wait yet (a connection being made first), and starting one forgets an earlier ask.
          wake_.wait_until(lock, stop, deadline, [] { return false; });
          while (!stop.stop_requested()) {
            operation.timeOutNow();
            wake_.wait_for(lock, stop, kAgain, [] { return false; });
          }
        }) {}
  // Stops the watcher and joins it: the operation is not touched after this.
  ~OperationDeadline() = default;
  OperationDeadline(const OperationDeadline&) = delete;
  OperationDeadline& operator=(const OperationDeadline&) = delete;

 private:
  static constexpr std::chrono::milliseconds kAgain{50};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread watcher_;  // last: it starts once the members it uses are built, and goes first
};
