// Shows a changing figure at most every so often.
#pragma once

#include <QTimer>
#include <functional>

// Puts a progress display on screen at most every intervalMs, ten times a second by default. A
// label or bar repaints its page at once when its value changes, which costs more than a whole
// block or column exchange on a fast link, and nobody reads figures faster. The latest update
// wins; flush() shows it at once (before a count is read back, and at the end).
class ThrottledUpdate {
 public:
  explicit ThrottledUpdate(int intervalMs = 100);
  void post(std::function<void()> update);
  void flush();

 private:
  QTimer timer_;
  std::function<void()> pending_;
};
