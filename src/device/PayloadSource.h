// Where an operation's answers come from and its commands go: the connection (DeviceLink), or
// for the fuzz targets a script of payloads.
#pragma once

#include <QDeadlineTimer>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class PayloadSource {
 public:
  enum class Read { Payload, TimedOut, Lost, Cancelled, Nothing };
  virtual ~PayloadSource() = default;
  // False when the command could not be passed on (the link is gone).
  virtual bool send(const std::uint8_t* data, std::size_t size) = 0;
  // The next payload, waiting until the deadline; stops early on a cancel or a lost link.
  virtual Read next(std::vector<std::uint8_t>& payload, const QDeadlineTimer& deadline,
                    const std::atomic<bool>& cancel) = 0;
  // A payload that has already arrived (Payload), or Nothing; Lost when the link has gone.
  virtual Read arrived(std::vector<std::uint8_t>& payload) = 0;
};
