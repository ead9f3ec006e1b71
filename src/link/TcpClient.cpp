/*
 * Keeps one TCP connection in `fd_`, where -1 means closed and makes the read, wait and send calls
 * fail at once. Connecting resolves the name, then tries its addresses under one shared deadline.
 * The socket starts non-blocking; `readWithin` makes it blocking, so the other reads and sends ask
 * for `MSG_DONTWAIT` themselves.
 */
#include "link/TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The addresses of host, IPv4 and IPv6, in the resolver's order. An empty list when none.
struct Addresses {
  addrinfo* list = nullptr;
  ~Addresses() {
    if (list) freeaddrinfo(list);
  }
};

bool resolve(const std::string& host, std::uint16_t port, Addresses& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  return getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list) == 0 && out.list != nullptr;
}

// One connection attempt to one address, until the deadline; the socket, or -1.
int connectOne(const addrinfo& address, Clock::time_point deadline, bool noDelay,
               const std::function<bool()>& shouldAbort) {
  // Non-blocking, so that `connect` returns at once and the wait happens in the loop below, where
  // `shouldAbort` can end it.
  const int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (noDelay) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  const int rc = ::connect(fd, address.ai_addr, address.ai_addrlen);
  if (rc != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  if (rc != 0) {
    bool done = false;
    while (!done) {
      if (shouldAbort && shouldAbort()) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      // Slices of at most 50 ms keep `shouldAbort` asked: with 120 ms left, the waits are 50, 50
      // and 20.
      const int n = ::poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
      if (n < 0 && errno != EINTR) break;
      if (n > 0) {
        // A failed attempt also ends the poll; `SO_ERROR` tells a connection from a refusal.
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) break;
        done = true;
      }
    }
    // Abort, time-out and failure all leave the loop with `done` false, so the descriptor is
    // closed in one place.
    if (!done) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

TcpClient::~TcpClient() { close(); }

bool TcpClient::connect(const std::string& host, std::uint16_t port, int timeoutMs, bool noDelay,
                        const std::function<bool()>& shouldAbort) {
  close();
  Addresses addresses;
  if (!resolve(host, port, addresses)) return false;
  // A name may stand for an IPv6 and an IPv4 address of which only one listens: each in turn.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int fd = -1;
  // The deadline covers the whole list: if the first address refuses after 20 ms of 1500, the
  // second has 1480 left.
  for (const addrinfo* a = addresses.list; a != nullptr && fd < 0; a = a->ai_next) {
    if (shouldAbort && shouldAbort()) return false;
    fd = connectOne(*a, deadline, noDelay, shouldAbort);
  }
  if (fd < 0) return false;
  fd_ = fd;
  // The new socket has no receive time-out yet. Keeping the old value would let `readWithin` skip
  // its setup and return without waiting.
  readTimeoutMs_ = -1;
  return true;
}

TcpClient::Wait TcpClient::waitReadable(int timeoutMs) const {
  if (fd_ < 0) return Wait::Error;
  pollfd p{fd_, POLLIN, 0};
  const int n = ::poll(&p, 1, timeoutMs);
  // An interrupted wait counts as a time-out, so a signal is not taken for a lost connection.
  if (n < 0) return errno == EINTR ? Wait::Timeout : Wait::Error;
  if (n == 0) return Wait::Timeout;
  return Wait::Readable;  // data, end of stream or an error: the read tells which
}

long TcpClient::readAvailable(std::uint8_t* buffer, std::size_t capacity) {
  if (fd_ < 0) return -1;
  const ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
  if (n > 0) return static_cast<long>(n);
  if (n == 0) return 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -2;
  return -1;
}

long TcpClient::readWithin(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) {
  if (fd_ < 0) return -1;
  if (timeoutMs != readTimeoutMs_) {
    // Every other call on this socket says MSG_DONTWAIT, so only this read blocks, and only up
    // to its time-out.
    const int flags = ::fcntl(fd_, F_GETFL);
    // 1500 ms becomes 1 s and 500000 µs. Zero would mean waiting without limit, so `timeoutMs`
    // must be positive.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) < 0) {
      return -1;
    }
    // Stored only once both settings hold, so a failed setup is tried again on the next call.
    readTimeoutMs_ = timeoutMs;
  }
  const ssize_t n = ::recv(fd_, buffer, capacity, 0);
  if (n > 0) return static_cast<long>(n);
  if (n == 0) return 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -2;
  return -1;
}

bool TcpClient::sendAll(const std::uint8_t* data, std::size_t size, int timeoutMs) {
  if (fd_ < 0) return false;
  std::size_t sent = 0;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (sent < size) {
    // `MSG_NOSIGNAL` turns a write to a closed connection into an error instead of a `SIGPIPE`. A
    // partial send moves `sent` on, and the loop offers the rest.
    const ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    // Ready or timed out, the loop tries to send once more before the deadline check gives up.
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

void TcpClient::shutdown() {
  // `fd_` stays valid, so the system cannot reuse its number while another thread still waits on
  // it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpClient::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second close, such as the destructor's, do nothing.
    fd_ = -1;
  }
}
