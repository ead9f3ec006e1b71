// A plain blocking loopback client for the simulator's tests: sends commands, reads frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "DeviceSimulator.h"
#include "SimSocket.h"
#include "link/Wire.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kWaitMs = 2000;
inline constexpr int kQuietMs = 100;

class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(sim::net::connectToLoopback(port)) {}

  bool connected() const { return static_cast<bool>(socket_); }

  // All of it, waiting while the socket's buffer is full.
  void send(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const long n = sim::net::send(socket_, bytes.data() + sent, bytes.size() - sent);
      ASSERT_NE(n, sim::net::kFailed);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      sim::net::PollEntry entry{socket_.get(), true};
      ASSERT_TRUE(sim::net::poll(&entry, 1, std::chrono::milliseconds(kWaitMs)));
      ASSERT_TRUE(entry.writable || entry.readable);
    }
  }

  // Up to n bytes: fewer only if the peer closed or nothing came for waitMs.
  Bytes read(std::size_t n, int waitMs = kWaitMs) {
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (bytes.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      sim::net::PollEntry entry{socket_.get()};
      if (left.count() <= 0 || !sim::net::poll(&entry, 1, left) || !entry.readable) break;
      std::uint8_t buffer[4096];
      const long got =
          sim::net::receive(socket_, buffer, std::min(sizeof buffer, n - bytes.size()));
      if (got == sim::net::kWouldBlock) continue;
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
  sim::net::Socket socket_;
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
