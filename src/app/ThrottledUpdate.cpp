/*
 * Keeps one pending callback, run by a single-shot timer or an earlier flush.
 */
#include "app/ThrottledUpdate.h"

ThrottledUpdate::ThrottledUpdate(int intervalMs) {
  timer_.setSingleShot(true);
  timer_.setInterval(intervalMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

void ThrottledUpdate::post(std::function<void()> update) {
  pending_ = std::move(update);
  // A running timer isn't restarted: at 100 ms, posts at 0, 40 and 80 show only the last, at 100.
  if (!timer_.isActive()) timer_.start();
}

void ThrottledUpdate::flush() {
  timer_.stop();
  if (!pending_) return;
  // Emptied before the call, so an update that posts again isn't lost.
  const auto update = std::move(pending_);
  pending_ = nullptr;
  update();
}
