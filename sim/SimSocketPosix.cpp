// The simulator's sockets on Linux: POSIX sockets, a pipe to wake the thread, ppoll with a
// nanosecond time-out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "SimSocket.h"

namespace sim::net {

namespace {
// The thread sleeps until the next write is due; the default timer slack of 50 us would add
// that much to every delayed answer.
constexpr unsigned long kTimerSlackNs = 1000;

int fd(const Socket& socket) { return static_cast<int>(socket.get()); }
}  // namespace

void closeHandle(Handle handle) { ::close(static_cast<int>(handle)); }

// Creates the listener non-blocking and close-on-exec in one call. On each failure the local
// Socket closes its descriptor, and the caller gets an empty one.
Socket listenOnLoopback(std::uint16_t port) {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return Socket();
  // Lets the simulator listen again on a port whose earlier connections are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd(listener), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd(listener), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd(listener), 4) != 0) {
    return Socket();
  }
  return listener;
}

// Tells which port the system chose when the listener was opened with port 0. Returns 0 on
// failure.
std::uint16_t localPort(const Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

Socket acceptClient(const Socket& listener) {
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is set
  // here. No waiting connection and a real error both give an empty Socket.
  const int accepted = ::accept4(fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (accepted < 0) return Socket();
  // Small answers leave at once instead of waiting for the acknowledgement of earlier data.
  const int on = 1;
  ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return Socket(accepted);
}

// The socket starts out blocking, so connect returns with the final result; a non-blocking one
// would return with the connection still in progress.
Socket connectToLoopback(std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return Socket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Socket();
  // Reads the flags first so that adding O_NONBLOCK keeps the others.
  const int flags = ::fcntl(fd(s), F_GETFL);
  if (flags < 0 || ::fcntl(fd(s), F_SETFL, flags | O_NONBLOCK) != 0) return Socket();
  return s;
}

long receive(const Socket& socket, void* data, std::size_t size) {
  const ssize_t n = ::recv(fd(socket), data, size, 0);
  if (n >= 0) return static_cast<long>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kFailed;
}

// May take fewer bytes than asked; the caller has to go on from the returned count.
long send(const Socket& socket, const void* data, std::size_t size) {
  // Without MSG_NOSIGNAL, a send after the peer has gone would raise SIGPIPE, which by default
  // ends the process.
  const ssize_t n = ::send(fd(socket), data, size, MSG_NOSIGNAL);
  if (n >= 0) return static_cast<long>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kFailed;
}

void shutdownBoth(const Socket& socket) { ::shutdown(fd(socket), SHUT_RDWR); }

void resetConnection(const Socket& socket) {
  // Disconnecting a connected TCP socket sends a reset.
  sockaddr unspecified{};
  // AF_UNSPEC asks connect to dissolve the association. The descriptor itself stays open for its
  // Socket to close.
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd(socket), &unspecified, sizeof unspecified);
}

// Both ends are non-blocking, so wake() cannot stall on a full pipe. Opening again closes the
// previous pair through reset().
bool Waker::open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  read_.reset(fds[0]);
  write_.reset(fds[1]);
  return true;
}

void Waker::close() {
  read_.reset();
  write_.reset();
}

void Waker::wake() {
  const char byte = 1;
  // The result can be ignored when the pipe is full: the bytes already in it keep the read end
  // readable, and poll() returns anyway.
  [[maybe_unused]] const ssize_t n = ::write(fd(write_), &byte, 1);
}

bool poll(PollEntry* entries, std::size_t count, std::optional<std::chrono::nanoseconds> timeout) {
  std::array<pollfd, kMaxPoll> fds{};
  if (count > fds.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Only reading and, on request, writing are asked for; ppoll reports hang-ups and errors
    // unasked.
    const short events = static_cast<short>(POLLIN | (entries[i].wantWrite ? POLLOUT : 0));
    fds[i] = {static_cast<int>(entries[i].handle), events, 0};
  }
  timespec wait{};
  // Splits the time for ppoll: 1500000000 ns becomes 1 s and 500000000 ns. A time already past
  // becomes 0, since ppoll refuses negative values.
  if (timeout) {
    const auto ns = std::max<long long>(0, timeout->count());
    wait.tv_sec = static_cast<time_t>(ns / 1000000000);
    wait.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  // A signal that interrupts the wait is not an error: no entry is marked ready, and the caller
  // gets true as after a time-out.
  if (::ppoll(fds.data(), count, timeout ? &wait : nullptr, nullptr) < 0 && errno != EINTR)
    return false;
  for (std::size_t i = 0; i < count; ++i) {
    entries[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = (fds[i].revents & POLLOUT) != 0;
  }
  return true;
}

// The slack belongs to the calling thread, and threads it creates afterwards inherit it.
void preciseTimers() { ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0); }

}  // namespace sim::net
