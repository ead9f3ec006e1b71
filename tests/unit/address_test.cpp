#include <gtest/gtest.h>

#include <string>

#include "link/DeviceAddress.h"

namespace {

TEST(DeviceAddress, NamesIpv4AndIpv6WithAndWithoutPort) {
  const struct {
    const char* text;
    const char* host;
    int port;  // 55555: the port given before stays
  } cases[] = {
      {"127.0.0.1:4000", "127.0.0.1", 4000},
      {"localhost", "localhost", 55555},
      {"device.local:7", "device.local", 7},
      {"::1", "::1", 55555},
      {"fe80::1%eth0", "fe80::1%eth0", 55555},
      {"[::1]", "::1", 55555},
      {"[::1]:5", "::1", 5},
      {"[2001:db8::7]:65535", "2001:db8::7", 65535},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", 55555},
      {"[::ffff:127.0.0.1]:9", "::ffff:127.0.0.1", 9},
  };
  for (const auto& c : cases) {
    std::string host = "unchanged";
    std::uint16_t port = 55555;
    EXPECT_TRUE(parseDeviceAddress(c.text, host, port)) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(DeviceAddress, RefusesWhatIsNoAddressAndChangesNothing) {
  for (const char* bad : {"", ":1", "h:", "h:0", "h:65536", "h:12x", "[::1", "[]",
                          "[::1]:", "[::1]:0", "[::1]x", "[host]:5", "::1:x y", "[127.0.0.1]:5",
                          // colons make an IPv6 address, which these are not
                          "a:b:c:d", "1:2:3:4:5:6:7:8:9", "1::2::3", "12345::1", ":::1", "fe80::1%",
                          "::ffff:1.2.3.256", "[a:b:c:d]:5"}) {
    std::string host = "unchanged";
    std::uint16_t port = 9;
    EXPECT_FALSE(parseDeviceAddress(bad, host, port)) << bad;
    EXPECT_EQ(host, "unchanged") << bad;
    EXPECT_EQ(port, 9) << bad;
  }
}

// What the status line and the command line's messages show must be an address a user can type
// back: it parses to the same host and port, IPv6 in brackets so its colons stay apart.
TEST(DeviceAddress, ShownTextParsesBackToTheSameAddress) {
  const struct {
    const char* host;
    std::uint16_t port;
    const char* text;
  } cases[] = {
      {"127.0.0.1", 55555, "127.0.0.1:55555"},
      {"device.local", 7, "device.local:7"},
      {"::1", 4000, "[::1]:4000"},
      {"fe80::1%eth0", 1, "[fe80::1%eth0]:1"},
      {"::ffff:127.0.0.1", 65535, "[::ffff:127.0.0.1]:65535"},
  };
  for (const auto& c : cases) {
    const std::string text = deviceAddressText(c.host, c.port);
    EXPECT_EQ(text, c.text);
    std::string host;
    std::uint16_t port = 0;
    EXPECT_TRUE(parseDeviceAddress(text, host, port)) << text;
    EXPECT_EQ(host, c.host) << text;
    EXPECT_EQ(port, c.port) << text;
  }
}

}  // namespace
