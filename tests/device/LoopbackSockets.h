// Plain loopback sockets for the connection's tests: a device side without the simulator, and a
// look at the session's own socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace devicetest {

// A descriptor, closed when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// A listening socket on the loopback of the given family and a free port; fd -1 where there is
// none. The accept queue holds `backlog` + 1 connections: the kernel drops a connect beyond that
// (the client sends its SYN again a second later).
struct Listener {
  Fd socket;
  std::uint16_t port = 0;
  explicit Listener(int family, int backlog = 4)
      : socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (socket.fd < 0) return;
    sockaddr_storage a{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    }
    if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&a), length) != 0 ||
        ::listen(socket.fd, backlog) != 0 ||
        ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      ::close(socket.fd);
      socket.fd = -1;
      return;
    }
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  }
  int fd() const { return socket.fd; }
};

inline bool readableWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// The next connection in the listener's queue, or -1 when none comes within ms.
inline int acceptWithin(int listener, int ms) {
  return readableWithin(listener, ms) ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

// The first byte that arrives within ms, or -1.
inline int receiveByte(int fd, int ms) {
  std::uint8_t got = 0;
  return readableWithin(fd, ms) && ::recv(fd, &got, 1, 0) == 1 ? got : -1;
}

// A connect to the IPv4 loopback port that has completed (the kernel answered it), or -1.
inline int connectedTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  pollfd p{fd, POLLOUT, 0};
  int error = -1;
  socklen_t length = sizeof error;
  if (::poll(&p, 1, 1000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
      error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// This process's connected socket whose peer is the IPv4 loopback port, or -1.
inline int socketTo(std::uint16_t port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
      return fd;
  }
  return -1;
}

// How many connects the kernel has dropped for a full accept queue (this network namespace), or
// -1 where it does not say.
inline long listenOverflows() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names, values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value) {
      if (name == "ListenOverflows") return std::stol(value);
    }
  }
  return -1;
}

}  // namespace devicetest
