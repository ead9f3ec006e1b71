// End-to-end display scan: the program's "Scan" against the simulator, compared with a minimal
// blocking client doing the same exchange with the same kind of simulator.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QSpinBox>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "BenchSupport.h"
#include "DeviceSimulator.h"
#include "app/Main_eng.h"
#include "link/Wire.h"

namespace {

constexpr int kRuns = 21;
constexpr int kWidth = 800, kHeight = 480;

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!pred() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return pred();
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of this process's threads called `name` (from /proc; 0 where unavailable).
double namedThreadCpuSeconds(const std::string& name) {
  double total = 0;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name) continue;
    std::ifstream statFile(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    total += (utime + stime) / ticks;
  }
  return total;
}

struct Figures {
  std::vector<double> seconds;  // one scan each
  double processCpu = 0;        // summed over the scans: the whole process (simulators included)
  double windowCpu = 0;         // summed over the scans: the calling (window) thread
  bool ok = true;
};

// The program: a window pointed at its own simulator, scanning with B_DispcpyClick.
class ProgramSide {
 public:
  bool start() {
    if (!device_.start(0)) return false;
    LinkSettings settings;
    settings.host = "127.0.0.1";
    settings.port = device_.port();
    auto prompts = std::make_unique<SilentPrompts>();
    said_ = prompts.get();
    form_ = std::make_unique<TFMain>(settings, std::move(prompts));
    const bool synchronised = waitFor(
        [&] { return form_->CB_WLAN->isChecked() && !form_->EWLANDevice->text().isEmpty(); }, 5000);
    if (!synchronised) return false;
    form_->TimerTimer();  // ends the wait the synchronisation leaves behind
    form_->SE_B->setValue(kWidth);
    form_->SE_H->setValue(kHeight);
    return form_->SE_B->value() == kWidth && form_->SE_H->value() == kHeight;
  }

  void scan(Figures& fig) {
    said_->infos.clear();
    const double process0 = processCpuSeconds();
    const double window0 = threadCpuSeconds();
    const auto start = BenchClock::now();
    form_->B_DispcpyClick();
    fig.seconds.push_back(secondsSince(start));
    fig.windowCpu += threadCpuSeconds() - window0;
    fig.processCpu += processCpuSeconds() - process0;
    fig.ok = fig.ok && said_->infos == std::vector<std::string>{"All data received!"};
  }

 private:
  sim::DeviceSimulator device_;
  SilentPrompts* said_ = nullptr;
  std::unique_ptr<TFMain> form_;
};

// The same exchange without a window: request, acceptance, then one zero byte per column read.
class ClientSide {
 public:
  bool start() {
    if (!device_.start(0)) return false;
    client_ = std::make_unique<BlockingClient>(device_.port());
    wire::writeLe16(request_ + 5, kWidth);
    wire::writeLe16(request_ + 7, kHeight);
    return client_->ok();
  }

  void scan(Figures& fig) {
    const std::size_t columnLength = (kHeight + wire::kScanColumnHeader + 3) / 4 * 4;
    const double process0 = processCpuSeconds();
    const double window0 = threadCpuSeconds();
    const auto start = BenchClock::now();
    client_->send(request_, sizeof request_);
    const auto status = client_->readFrame();
    bool ok = status.size() == wire::kScanStatusSize && status[0] == 0;
    for (int column = 0; column < kWidth && ok; ++column) {
      const auto payload = client_->readFrame();
      ok = payload.size() == columnLength && wire::readLe16(payload.data()) == column;
      const std::uint8_t ack = wire::kScanAck;
      client_->send(&ack, 1);
    }
    fig.seconds.push_back(secondsSince(start));
    fig.windowCpu += threadCpuSeconds() - window0;
    fig.processCpu += processCpuSeconds() - process0;
    fig.ok = fig.ok && ok;
  }

 private:
  sim::DeviceSimulator device_;
  std::unique_ptr<BlockingClient> client_;
  std::uint8_t request_[wire::kScanRequestSize] = {wire::kCmdScan};
};

double loadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ProgramSide program;
  ClientSide client;
  const bool started = program.start() && client.start();
  Figures programFig, clientFig;
  const double receive0 = namedThreadCpuSeconds("TReThread");
  // Alternating runs see the same load from the rest of the machine.
  for (int run = 0; run < kRuns && started; ++run) {
    program.scan(programFig);
    client.scan(clientFig);
  }
  const double receiveCpu = namedThreadCpuSeconds("TReThread") - receive0;

  const double programSeconds = median(programFig.seconds);
  const double clientSeconds = median(clientFig.seconds);
  const double programRate = programSeconds > 0 ? kWidth / programSeconds : 0;
  const double clientRate = clientSeconds > 0 ? kWidth / clientSeconds : 0;
  std::printf("display scan %d x %d, median of %d alternating runs (load average %.2f)\n", kWidth,
              kHeight, kRuns, loadAverage());
  if (!started) std::printf("  [could not start the simulators or synchronise]\n");
  std::printf("  program : %8.0f columns/s  (%.2f ms per scan)%s\n", programRate,
              programSeconds * 1e3, programFig.ok ? "" : "  [a scan did not complete]");
  std::printf("  client  : %8.0f columns/s  (%.2f ms per scan)%s\n", clientRate,
              clientSeconds * 1e3, clientFig.ok ? "" : "  [an exchange failed]");
  std::printf("  ratio program/client: %.2f\n", clientRate > 0 ? programRate / clientRate : 0.0);
  std::printf(
      "  program CPU over %d scans: %.3f s process (its simulator included), %.3f s window "
      "thread, %.2f s receive thread\n",
      kRuns, programFig.processCpu, programFig.windowCpu, receiveCpu);
  std::printf("  client CPU over %d scans : %.3f s process (its simulator included)\n", kRuns,
              clientFig.processCpu);
  return 0;
}
