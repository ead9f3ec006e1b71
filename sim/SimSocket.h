// The few socket calls the simulator makes, over POSIX sockets (SimSocketPosix.cpp) or Winsock
// (SimSocketWinsock.cpp); the build picks one. Every socket is non-blocking and on loopback.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace sim::net {

using Handle = std::intptr_t;  // a descriptor, or a Winsock SOCKET
constexpr Handle kNoSocket = -1;

void closeHandle(Handle handle);

class Socket {
 public:
  Socket() = default;
  explicit Socket(Handle handle) : handle_(handle) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, kNoSocket));
    return *this;
  }
  ~Socket() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != kNoSocket; }
  void reset(Handle handle = kNoSocket) {
    if (handle_ != kNoSocket) closeHandle(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = kNoSocket;
};

// Listens on 127.0.0.1:port (0: a free port), or an empty socket.
Socket listenOnLoopback(std::uint16_t port);
std::uint16_t localPort(const Socket& socket);
// The next waiting connection, with TCP_NODELAY; empty when none waits.
Socket acceptClient(const Socket& listener);

// A connection to 127.0.0.1:port made while the caller waits (for test clients); empty when
// refused. The socket is non-blocking once connected.
Socket connectToLoopback(std::uint16_t port);

// What a receive or send did besides moving bytes.
constexpr long kWouldBlock = -1;  // nothing now (or interrupted): try again later
constexpr long kFailed = -2;      // the connection is gone
// Bytes received, 0 when the peer closed, or kWouldBlock / kFailed.
long receive(const Socket& socket, void* data, std::size_t size);
// Bytes sent, or kWouldBlock / kFailed.
long send(const Socket& socket, const void* data, std::size_t size);
void shutdownBoth(const Socket& socket);
// Ends the connection with a reset at once (the peer's next send fails); the socket stays open
// until its owner closes it. Where a reset cannot be sent without closing, an orderly shutdown.
void resetConnection(const Socket& socket);

// Wakes a thread that waits in poll() from another thread.
class Waker {
 public:
  bool open();
  void close();
  void wake();
  Handle handle() const { return read_.get(); }

 private:
  Socket read_;
  Socket write_;
};

struct PollEntry {
  Handle handle = kNoSocket;
  bool wantWrite = false;
  bool readable = false;  // also when closed or failed: the next receive tells which
  bool writable = false;
};
constexpr std::size_t kMaxPoll = 4;
// Waits until one of at most kMaxPoll entries is ready or the timeout has passed (none: no limit);
// false on an error.
bool poll(PollEntry* entries, std::size_t count, std::optional<std::chrono::nanoseconds> timeout);

// Asks the system for timer wake-ups close to the times asked for (the latency switch counts
// microseconds); for the calling thread where the system allows that.
void preciseTimers();

}  // namespace sim::net
