// The socket reaches IPv6 and IPv4 addresses and names that stand for either.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "link/TcpClient.h"

namespace {

// A listening socket on a loopback address and a free port; fd -1 where the family is missing.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  explicit Listener(int family) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(TcpClient, ReachesAnIpv6Address) {
  Listener v6(AF_INET6);
  if (v6.fd < 0) GTEST_SKIP() << "no IPv6 loopback here";
  TcpClient client;
  ASSERT_TRUE(client.connect("::1", v6.port, 1500, true, {}));
  const std::uint8_t probe = 85;
  EXPECT_TRUE(client.sendAll(&probe, 1, 1000));
  const int accepted = ::accept(v6.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  std::uint8_t got = 0;
  EXPECT_EQ(::recv(accepted, &got, 1, 0), 1);
  EXPECT_EQ(got, 85);
  ::close(accepted);
}

// "localhost" may name ::1 first while only 127.0.0.1 listens (the simulator does so).
TEST(TcpClient, TriesEachAddressOfAName) {
  Listener v4(AF_INET);
  ASSERT_GE(v4.fd, 0);
  TcpClient client;
  EXPECT_TRUE(client.connect("localhost", v4.port, 1500, true, {}));
  TcpClient refused;
  EXPECT_FALSE(refused.connect("127.0.0.1", 1, 500, true, {}));
  EXPECT_FALSE(refused.isOpen());
}

}  // namespace
