// The fixture of the connection's tests: sessions on a chosen host, and on the simulator once it
// has taken the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DeviceFixture.h"

namespace devicetest {

class LinkTest : public DeviceTest {
 protected:
  // connect(), and the simulator has taken the connection (before that it cannot drop it).
  DeviceSession& connectTaken(const sim::SimConfig& config = {}) {
    const std::size_t taken = sim.stats().connections + 1;
    DeviceSession& s = connect(config);
    EXPECT_TRUE(waitFor([&] { return sim.stats().connections == taken; }));
    return s;
  }
  // A session on the given loopback host, opened.
  DeviceSession& openOn(const std::string& host, std::uint16_t port, bool nagle = false) {
    LinkSettings settings;
    settings.host = host;
    settings.port = port;
    settings.useNagle = nagle;
    session = std::make_unique<DeviceSession>(settings);
    session->open();
    return *session;
  }
};

}  // namespace devicetest
