// One command and its answer: SendCommand -> simulator -> receive thread -> dispatcher ->
// DeviceState, against a minimal blocking client doing the same exchange. Also the CPU the
// program uses while idle and connected, and while it waits for a silent device.
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "BenchSupport.h"
#include "DeviceSimulator.h"
#include "app/Main_eng.h"

namespace {

constexpr int kRoundTrips = 4000;
constexpr int kRun = 100;

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
  const auto start = BenchClock::now();
  while (!pred()) {
    if (secondsSince(start) * 1000 > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// CPU share of one core used by this process while the event loop runs for seconds.
double cpuShareWhileIdle(double seconds) {
  const double cpuStart = processCpuSeconds();
  const auto start = BenchClock::now();
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  return (processCpuSeconds() - cpuStart) / secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);

  sim::DeviceSimulator device;
  if (!device.start(0)) return 1;
  LinkSettings settings;
  settings.host = "127.0.0.1";
  settings.port = device.port();
  TFMain form(settings, std::make_unique<SilentPrompts>());
  if (!waitFor([&] { return !form.EWLANDevice->text().isEmpty(); }, 5000)) {
    std::printf(
        "the program did not synchronise with the simulator (link %d, connections %zu, "
        "commands %zu, busy %d, state %d, sync button %d)\n",
        form.CB_WLAN->isChecked() ? 1 : 0, device.stats().connections, device.commandLog().size(),
        form.Busy, form.DeviceState, form.B_Sync->isEnabled() ? 1 : 0);
    return 1;
  }
  form.TimerTimer();

  // The minimal blocking client, against a simulator of its own.
  sim::DeviceSimulator other;
  other.start(0);
  BlockingClient client(other.port());
  if (!client.ok()) return 1;

  // Alternate short runs of both, so that both see the same machine (load, core placement).
  std::vector<double> program, minimal;
  const std::uint8_t probe = 85;
  for (int round = 0; round < kRoundTrips / kRun; ++round) {
    for (int i = 0; i < kRun; ++i) {
      form.Busy = 1;
      form.DeviceState = -1;
      const auto start = BenchClock::now();
      form.SendCommand(&probe, 1);
      form.pumpWhile([&] { return form.DeviceState == -1 && form.Busy == 1; });
      program.push_back(secondsSince(start) * 1e6);
    }
    for (int i = 0; i < kRun; ++i) {
      const auto start = BenchClock::now();
      client.send(&probe, 1);
      if (client.readFrame().empty()) return 1;
      minimal.push_back(secondsSince(start) * 1e6);
    }
  }
  form.Timer->stop();
  form.Busy = 0;

  const double p = median(program), m = median(minimal);
  std::printf(
      "round trip, median of %d alternating: program %.1f us, minimal client %.1f us, ratio %.2f\n",
      kRoundTrips, p, m, m > 0 ? p / m : 0.0);

  const double idle = cpuShareWhileIdle(5.0);
  std::printf("CPU while idle and connected (5 s): %.3f%% of one core\n", idle * 100);

  auto config = device.config();
  config.silent = true;
  device.setConfig(config);
  const double cpuStart = processCpuSeconds();
  const auto start = BenchClock::now();
  form.Busy = 1;
  form.DeviceState = -1;
  form.SendCommand(&probe, 1);
  form.pumpWhile([&] { return form.DeviceState == -1 && form.Busy == 1; });
  const double waited = secondsSince(start);
  std::printf("CPU while waiting %.1f s for a silent device: %.3f%% of one core (ended by %s)\n",
              waited, (processCpuSeconds() - cpuStart) / waited * 100,
              form.DeviceState == 5 ? "the time-out" : "an answer");
  return 0;
}
