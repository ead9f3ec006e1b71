// Shared pieces of the end-to-end benchmarks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Prompts.h"

// A minimal blocking TCP client on loopback: the yardstick the program is compared with.
class BlockingClient {
 public:
  explicit BlockingClient(std::uint16_t port);
  ~BlockingClient();
  bool ok() const { return fd_ >= 0; }
  void send(const std::uint8_t* data, std::size_t size);
  void send(const std::vector<std::uint8_t>& bytes) { send(bytes.data(), bytes.size()); }
  // Reads one frame and returns its payload (empty on failure).
  std::vector<std::uint8_t> readFrame();

 private:
  bool readExact(std::uint8_t* out, std::size_t size);
  int fd_ = -1;
};

// Dialogs that answer at once: information boxes are recorded, questions answered Yes.
class SilentPrompts : public Prompts {
 public:
  std::vector<std::string> infos;
  std::vector<std::string> files;
  void information(QWidget*, const QString& text) override;
  bool confirmation(QWidget*, const QString&) override { return true; }
  bool openFile(QWidget*, FileDialogState& dialog) override;
  bool saveFile(QWidget*, FileDialogState& dialog) override;
  bool chooseColor(QWidget*, QColor&) override { return false; }
  void showModal(QDialog&) override {}
};

// CPU time (user + system) this process has used, in seconds.
double processCpuSeconds();

double median(std::vector<double> values);

using BenchClock = std::chrono::steady_clock;
inline double secondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}
