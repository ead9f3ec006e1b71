// Bounds the payloads on their way from the receive thread to the window. The thread takes a
// credit for every payload it posts and waits while none is free; the credit travels with the
// payload and comes back once the window has treated or dropped it. A device that sends faster
// than the window treats then fills the socket buffers, not this process's memory, and the
// window's queue never holds more than a few hundred payloads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

class FlowGate : public std::enable_shared_from_this<FlowGate> {
 public:
  // One payload's place; given back when destroyed. Empty when none was taken.
  class Credit {
   public:
    Credit() = default;
    Credit(Credit&&) noexcept = default;
    Credit& operator=(Credit&& other) noexcept {
      if (this != &other) {
        release();
        gate_ = std::move(other.gate_);
      }
      return *this;
    }
    Credit(const Credit&) = delete;
    Credit& operator=(const Credit&) = delete;
    ~Credit() { release(); }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class FlowGate;
    explicit Credit(std::shared_ptr<FlowGate> gate) : gate_(std::move(gate)) {}
    void release() {
      if (gate_) gate_->giveBack();
      gate_.reset();
    }
    // Shared: a payload still queued when the thread has gone gives its credit back safely.
    std::shared_ptr<FlowGate> gate_;
  };

  // Held by a shared_ptr (the credits share it).
  explicit FlowGate(std::size_t limit) : limit_(limit) {}

  // Takes a credit. When none is free, waits until half of them have come back (so that the
  // taker wakes once per batch, not once per payload); an empty credit when stop() holds (asked
  // again after every interrupt(), and a few times a second in case a flag changed without one).
  Credit take(const std::function<bool()>& stop) {
    std::unique_lock lock(mutex_);
    if (out_ >= limit_) {
      while (out_ > limit_ / 2) {
        if (stop()) return {};
        waiting_ = true;
        room_.wait_for(lock, std::chrono::milliseconds(250),
                       [this] { return out_ <= limit_ / 2 || interrupted_; });
        waiting_ = false;
        interrupted_ = false;
      }
    }
    ++out_;
    return Credit(shared_from_this());
  }

  // Wakes a waiting take() so that it asks its stop() again (any thread).
  void interrupt() {
    {
      std::lock_guard lock(mutex_);
      interrupted_ = true;
    }
    room_.notify_all();
  }

  std::size_t outstanding() const {
    std::lock_guard lock(mutex_);
    return out_;
  }

 private:
  void giveBack() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      --out_;
      wake = waiting_ && out_ <= limit_ / 2;
    }
    if (wake) room_.notify_all();
  }

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::size_t out_ = 0;       // under mutex_
  bool interrupted_ = false;  // under mutex_
  bool waiting_ = false;      // under mutex_: take() waits for room
};
