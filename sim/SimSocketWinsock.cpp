// The simulator's sockets on Windows: Winsock, a UDP socket sending to itself to wake the thread,
// WSAPoll (milliseconds: a shorter wait polls).
#include <winsock2.h>
// After winsock2.h, which they need.
#include <mmsystem.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>

#include "SimSocket.h"

namespace sim::net {

namespace {

SOCKET sock(const Socket& socket) { return static_cast<SOCKET>(socket.get()); }
// Turns Winsock's invalid value into kNoSocket, the one value that Socket tests for.
Handle handleOf(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Handle>(s); }

// Winsock is started once per process, before the first socket, and stays for its lifetime.
bool started() {
  // The static makes the start happen once, even with several threads calling, and keeps its
  // result: after a failure, later calls return false without trying again.
  static const bool ok = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

bool nonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Turns a Winsock result into the header's codes. The error has to be read before another Winsock
// call can replace it. Counts pass unchanged, including the 0 that a receive gives when the peer
// has closed.
long outcome(int n) {
  if (n != SOCKET_ERROR) return n;
  const int error = ::WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINTR ? kWouldBlock : kFailed;
}

}  // namespace

// A Winsock socket needs closesocket; the C runtime's close takes only its own descriptors.
void closeHandle(Handle handle) { ::closesocket(static_cast<SOCKET>(handle)); }

Socket listenOnLoopback(std::uint16_t port) {
  // Winsock calls fail before WSAStartup, so each function that may create the first socket starts
  // it.
  if (!started()) return Socket();
  Socket listener(handleOf(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  // The empty check comes first, so that nonBlocking() gets a real socket only. Returning early
  // closes the listener.
  if (!listener || !nonBlocking(sock(listener))) return Socket();
  // No SO_REUSEADDR: on Windows it would let another program take the port over.
  const sockaddr_in address = loopback(port);
  if (::bind(sock(listener), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(sock(listener), 4) != 0) {
    return Socket();
  }
  return listener;
}

std::uint16_t localPort(const Socket& socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(sock(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

Socket acceptClient(const Socket& listener) {
  // Empty both when no connection waits and on an error. A connection that cannot be made
  // non-blocking is closed, as a blocking one could hold up the thread.
  Socket accepted(handleOf(::accept(sock(listener), nullptr, nullptr)));
  if (!accepted || !nonBlocking(sock(accepted))) return Socket();
  const BOOL on = TRUE;
  ::setsockopt(sock(accepted), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
  return accepted;
}

Socket connectToLoopback(std::uint16_t port) {
  if (!started()) return Socket();
  Socket s(handleOf(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  const sockaddr_in address = loopback(port);
  // The order matters: connect waits for its result while the socket still blocks. Made
  // non-blocking earlier, it would return at once with WSAEWOULDBLOCK and count as refused.
  if (!s || ::connect(sock(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !nonBlocking(sock(s))) {
    return Socket();
  }
  return s;
}

long receive(const Socket& socket, void* data, std::size_t size) {
  return outcome(::recv(sock(socket), static_cast<char*>(data), static_cast<int>(size), 0));
}

long send(const Socket& socket, const void* data, std::size_t size) {
  // Needs no counterpart of MSG_NOSIGNAL: Windows raises no signal when the peer has gone.
  return outcome(::send(sock(socket), static_cast<const char*>(data), static_cast<int>(size), 0));
}

void shutdownBoth(const Socket& socket) { ::shutdown(sock(socket), SD_BOTH); }

// Winsock's reset through a zero linger time comes only with closesocket, and here the socket has
// to stay open for its owner.
void resetConnection(const Socket& socket) { shutdownBoth(socket); }

bool Waker::open() {
  if (!started()) return false;
  // One UDP socket on loopback that sends to itself: WSAPoll takes sockets only, no pipes.
  Socket s(handleOf(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)));
  // Port 0 lets the system choose at bind; getsockname then writes the real port into the same
  // variable, and connect aims the socket at itself. Being connected, it can use plain send and
  // drops datagrams from other addresses.
  sockaddr_in address = loopback(0);
  int length = sizeof address;
  if (!s || !nonBlocking(sock(s)) ||
      ::bind(sock(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(sock(s), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(sock(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  // Handed over only after every step has worked; on a failure the local Socket closes and read_
  // stays as it was.
  read_ = std::move(s);
  return true;
}

void Waker::close() { read_.reset(); }

// Each call queues one datagram to the socket itself, which keeps it readable until it is
// received.
void Waker::wake() {
  const char byte = 1;
  ::send(sock(read_), &byte, 1, 0);
}

bool poll(PollEntry* entries, std::size_t count, std::optional<std::chrono::nanoseconds> timeout) {
  std::array<WSAPOLLFD, kMaxPoll> fds{};
  if (count > fds.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Only these flags may be requested: WSAPoll returns POLLHUP, POLLERR and POLLNVAL by itself
    // and refuses them as input.
    const auto events = static_cast<SHORT>(POLLRDNORM | (entries[i].wantWrite ? POLLWRNORM : 0));
    fds[i] = {static_cast<SOCKET>(entries[i].handle), events, 0};
  }
  INT ms = -1;
  if (timeout) {
    // Rounds down, so 2.7 ms waits 2 ms and 0.9 ms returns at once: the wait ends early, not late.
    // The lower limit of 0 matters because WSAPoll takes a negative time as no limit.
    ms = static_cast<INT>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(*timeout).count()));
  }
  if (::WSAPoll(fds.data(), static_cast<ULONG>(count), ms) == SOCKET_ERROR) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // An invalid handle counts as readable too, so that the next receive reports the failure.
    entries[i].readable = (fds[i].revents & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    entries[i].writable = (fds[i].revents & POLLWRNORM) != 0;
  }
  return true;
}

// The system timer ticks every millisecond while the simulator runs, not every 15.6 ms.
void preciseTimers() { ::timeBeginPeriod(1); }

}  // namespace sim::net
