// A plain blocking loopback client for the simulator's tests: sends commands, reads frames.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "DeviceSimulator.h"
#include "link/Wire.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kWaitMs = 2000;
inline constexpr int kQuietMs = 100;

class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  void send(const Bytes& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Up to n bytes: fewer only if the peer closed or nothing came for waitMs.
  Bytes read(std::size_t n, int waitMs = kWaitMs) {
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (bytes.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
      if (got <= 0) {
        closed_ = true;
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }

  // One frame's payload; empty if no whole frame arrived.
  Bytes frame() {
    const Bytes length = read(wire::kFrameHeaderSize);
    if (length.size() < wire::kFrameHeaderSize) return {};
    const std::uint32_t total = wire::readLe32(length.data());
    if (total < wire::kFrameHeaderSize) return {};
    Bytes payload = read(total - wire::kFrameHeaderSize);
    return payload.size() == total - wire::kFrameHeaderSize ? payload : Bytes{};
  }

  bool quiet() { return read(1, kQuietMs).empty() && !closed_; }
  bool closedByPeer() {
    read(1, kWaitMs);
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

inline Bytes record(std::uint8_t code) { return {code, 0, 0, 0}; }

// A simulator on a free loopback port and one connected client.
class SimFixture : public ::testing::Test {
 protected:
  void start(sim::SimConfig config = {}) {
    sim_ = std::make_unique<sim::DeviceSimulator>(std::move(config));
    ASSERT_TRUE(sim_->start());
    reconnect();
  }
  void reconnect() {
    client_.reset();
    client_ = std::make_unique<Client>(sim_->port());
    ASSERT_TRUE(client_->connected());
  }
  // Sends a command and returns the payload of the answer's frame.
  Bytes ask(const Bytes& command) {
    client_->send(command);
    return client_->frame();
  }
  // That nothing was answered to the commands sent so far, shown by a marker behind them: the
  // identification request, which changes no state, must get the very next frame. Answers keep
  // the order of their commands, so anything sent before the marker's answer would come first.
  ::testing::AssertionResult nothingMoreAnswered() {
    const sim::SimConfig config = sim_->config();
    Bytes marker(wire::kIdentificationSize, 0);
    marker[0] = wire::kRecIdentification;
    marker[1] = config.lanVersion;
    wire::writeLe16(&marker[4], config.model);
    wire::writeLe16(&marker[6], static_cast<std::uint16_t>(config.softwareVersion));
    const Bytes next = ask({wire::kCmdIdentify});
    if (next == marker) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "the frame before the marker's answer holds " << next.size() << " bytes:";
    for (std::size_t i = 0; i < std::min<std::size_t>(next.size(), 8); ++i)
      failure << ' ' << int{next[i]};
    return failure;
  }

  std::unique_ptr<sim::DeviceSimulator> sim_;
  std::unique_ptr<Client> client_;
};

}  // namespace simtest
