// A session on a simulator of its own on loopback, for the device layer's headless tests.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "DeviceSimulator.h"
#include "device/DeviceSession.h"

namespace devicetest {

// Processes events until pred() holds or the time is up; returns pred().
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 3000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Operations are made through operation<>() and belong to the fixture: a test that returns early
// (a failed ASSERT while an operation runs) leaves it to TearDown, which ends the session (it
// cancels the operation and waits for its end) before any operation goes. A test's own local
// operation would be destroyed while the device thread still ran it.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.start()); }
  void TearDown() override {
    session.reset();
    sim.stop();  // its command listener may name an operation
    operations_.clear();
  }

  // A new operation of type Op, made from args, kept until the test has ended.
  template <class Op, class... Args>
  Op& operation(Args&&... args) {
    auto made = std::make_unique<Op>(std::forward<Args>(args)...);
    Op& op = *made;
    operations_.push_back(std::move(made));
    return op;
  }

  // A session connected to the simulator (loopback only).
  DeviceSession& connect(
      const sim::SimConfig& config = {},
      DeviceSession::Placement placement = DeviceSession::Placement::DeviceThread) {
    sim.setConfig(config);
    LinkSettings settings;
    settings.host = "127.0.0.1";
    settings.port = sim.port();
    session = std::make_unique<DeviceSession>(settings, placement);
    // Until the first "up" has been heard, a test's own watch of the link could hear it first.
    QObject heard;
    bool up = false;
    QObject::connect(session.get(), &DeviceSession::linkChanged, &heard,
                     [&up](bool u) { up = up || u; });
    session->open();
    EXPECT_TRUE(waitFor([&] { return up && session->connected(); }));
    return *session;
  }

  sim::DeviceSimulator sim;

 private:
  // Declared before the session, so that even without TearDown the session goes first.
  std::vector<std::unique_ptr<DeviceOperation>> operations_;

 protected:
  std::unique_ptr<DeviceSession> session;
};

}  // namespace devicetest
