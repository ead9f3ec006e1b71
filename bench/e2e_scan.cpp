// Display scan, end to end: the window's "Scan" on the Display Copy page, with the window hidden
// and shown, against a minimal blocking client doing the same exchange with a simulator of its
// own. The client acknowledges every column it has received in one write, as the device allows.
#include <QApplication>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "app/Main_eng.h"
#include "app/Widgets.h"
#include "display/DevicePixelColor.h"
#include "display/ScanGeometry.h"
#include "link/Wire.h"

namespace {

using bench::Clock;
using bench::secondsSince;

constexpr int kDisplayPage = 1;
constexpr int kHeight = display::kScreenHeight;

// Whether the bitmap shows the simulator's test picture in its first `width` columns.
bool pictureMatches(const QImage& bitmap, int width) {
  if (bitmap.format() != QImage::Format_RGB888 || bitmap.width() < width + 2 * display::kBorder ||
      bitmap.height() < kHeight + 2 * display::kBorder) {
    return false;
  }
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = bitmap.constScanLine(y + display::kBorder) + 3 * display::kBorder;
    for (int x = 0; x < width; ++x) {
      const display::Rgb want = display::kDevicePixelTable[sim::testPicturePixel(x, y)];
      const std::uint8_t* got = row + 3 * x;
      if (got[0] != want.r || got[1] != want.g || got[2] != want.b) return false;
    }
  }
  return true;
}

// The minimal client's scan: request, status, then after every read one write that acknowledges
// all the columns that have arrived by then.
class ClientScanner {
 public:
  ClientScanner(std::uint16_t port, int width)
      : client_(port), width_(width), zeros_(static_cast<std::size_t>(width), wire::kScanAck) {
    request_ = display::scanRequest(0, 0, width, kHeight);
  }
  bool ok() const { return client_.ok(); }

  // Empty when the scan went right, else what went wrong.
  std::string scan() {
    const std::size_t length = display::columnRecordLength(kHeight);
    if (!client_.send(request_.data(), request_.size())) return "the link failed";
    const auto status = client_.readFrame();
    if (status.size() != wire::kScanStatusSize || status[0] != 0) return "no acceptance";
    int received = 0;
    while (received < width_) {
      std::size_t batch = 0;
      for (auto column = client_.readFrame(); !column.empty() && received < width_;
           column = client_.takeArrivedFrame()) {
        if (column.size() != length || wire::readLe16(column.data()) != received) {
          return bench::format("wrong column %d", received);
        }
        ++received;
        ++batch;
      }
      if (batch == 0 || !client_.send(zeros_.data(), batch)) return "the link failed";
    }
    return {};
  }

 private:
  bench::BlockingClient client_;
  int width_;
  std::vector<std::uint8_t> zeros_;
  std::array<std::uint8_t, wire::kScanRequestSize> request_{};
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> scansOption, columnsOption;
  const bench::Options options = bench::parseOptions(
      argc, argv,
      "Display scan through the window on the Display Copy page, hidden and shown, against a\n"
      "minimal client that acknowledges columns in batches.",
      {{"scans", "scans per side and round (default 5, 1 with --quick)", &scansOption},
       {"columns", "scan width (default 800, 200 with --quick)", &columnsOption}});
  const int scans = std::max(1, scansOption.value_or(options.quick ? 1 : 5));
  const int width = std::clamp(columnsOption.value_or(options.quick ? 200 : display::kScreenWidth),
                               1, display::kScreenWidth);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  bench::printHeading(bench::format("e2e_scan: display scan %d x %d, %d scans per side and round",
                                    width, kHeight, scans),
                      options);
  const sim::SimConfig config = bench::simConfig(options);
  bench::ProgramOnLoopback program(config);
  bench::LoopbackSimulator clientSim(config);
  if (!bench::startBothSides(program, clientSim)) return 1;
  ClientScanner client(clientSim.port(), width);
  TFMain& form = program.form();
  form.SE_X->setValue(0);
  form.SE_Y->setValue(0);
  form.SE_B->setValue(width);
  form.SE_H->setValue(kHeight);
  if (!client.ok() || form.SE_B->value() != width || form.SE_H->value() != kHeight) {
    std::printf("FAILED: %s\n",
                client.ok() ? "the scan area was not accepted" : "the client could not connect");
    return 1;
  }
  const bench::CpuMeter cpu({&program.simulator(), &clientSim});
  std::vector<std::string> failures;
  std::array<bench::SideFigures, 2> programFig;  // [0 hidden, 1 shown]
  bench::SideFigures clientFig;

  // The last acknowledgement may still be on its way when the scan has ended.
  auto waitForAcks = [&](sim::DeviceSimulator& device) {
    const auto start = Clock::now();
    while (device.stats().scanAcks != static_cast<std::size_t>(width)) {
      if (secondsSince(start) > 2) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  };
  auto programScans = [&](bool shown) {
    const std::string side = shown ? "program, window shown" : "program, window hidden";
    if (!program.showPage(kDisplayPage, shown) ||
        form.PC_main->currentWidget() != form.TS_Dispcpy) {
      failures.push_back(side + ": the window did not reach that state");
      return false;
    }
    bench::SideFigures& fig = programFig[shown ? 1 : 0];
    double roundSeconds = 0;
    for (int s = 0; s < scans; ++s) {
      program.prompts().infos.clear();
      const double cpu0 = cpu.programSeconds();
      const auto start = Clock::now();
      form.B_DispcpyClick();
      const double seconds = secondsSince(start);
      fig.cpuSeconds += cpu.programSeconds() - cpu0;
      fig.exchangeSeconds.push_back(seconds);
      roundSeconds += seconds;
      const auto& infos = program.prompts().infos;
      std::string wrong;
      if (infos != std::vector<std::string>{"All data received!"}) {
        wrong = "the program reported \"" + (infos.empty() ? "" : infos.back()) + "\"";
      } else if (!pictureMatches(form.I_Scan->bitmap(), width)) {
        wrong = "the picture differs from the device's";
      } else if (!waitForAcks(program.simulator().device())) {
        wrong = "not every column was acknowledged";
      }
      if (!wrong.empty()) {
        failures.push_back(side + ": " + wrong);
        return false;
      }
    }
    fig.roundSeconds.push_back(roundSeconds);
    return true;
  };
  auto clientScans = [&] {
    double roundSeconds = 0;
    for (int s = 0; s < scans; ++s) {
      const double cpu0 = bench::threadCpuSeconds();
      const auto start = Clock::now();
      std::string wrong = client.scan();
      const double seconds = secondsSince(start);
      clientFig.cpuSeconds += bench::threadCpuSeconds() - cpu0;
      clientFig.exchangeSeconds.push_back(seconds);
      roundSeconds += seconds;
      if (wrong.empty() && !waitForAcks(clientSim.device())) wrong = "acknowledgements lost";
      if (!wrong.empty()) {
        failures.push_back("minimal client: " + wrong);
        return false;
      }
    }
    clientFig.roundSeconds.push_back(roundSeconds);
    return true;
  };
  bench::alternateRounds(options.rounds, {[&] { return programScans(false); }, clientScans,
                                          [&] { return programScans(true); }});

  auto ms = [](double seconds) { return bench::format("%.2f", seconds * 1e3); };
  auto rate = [&](const bench::Percentiles& p) {
    return p.median > 0 ? bench::format("%.0f", width / p.median) : "-";
  };
  auto perScan = [](const bench::SideFigures& f) {
    const auto n = static_cast<double>(f.exchangeSeconds.size());
    return n > 0 ? bench::format("%.2f", f.cpuSeconds / n * 1e3) : "-";
  };
  const bench::Percentiles cp = bench::percentiles(clientFig.exchangeSeconds);
  if (!clientFig.exchangeSeconds.empty()) {
    // The device sends scanWindow columns ahead: every window's worth waits for one latency.
    const int window = std::max(1, config.scanWindow);
    bench::checkLatency(options, cp.median, std::ceil(static_cast<double>(width) / window),
                        failures);
  }
  bench::Table table({"side", "scan median ms", "p90 ms", "p99 ms", "columns/s", "speed min",
                      "speed med", "speed max", "median x", "p99 x", "CPU ms/scan"});
  table.addRow({"minimal client", ms(cp.median), ms(cp.p90), ms(cp.p99), rate(cp), "-", "-", "-",
                "-", "-", perScan(clientFig)});
  for (int shown = 0; shown < 2; ++shown) {
    const bench::SideFigures& p = programFig[shown];
    const bench::Percentiles pp = bench::percentiles(p.exchangeSeconds);
    const bench::Spread speed = bench::speedRatio(p, clientFig);
    table.addRow({shown ? "program, shown" : "program, hidden", ms(pp.median), ms(pp.p90),
                  ms(pp.p99), rate(pp), bench::percent(speed.min), bench::percent(speed.median),
                  bench::percent(speed.max), bench::times(pp.median, cp.median),
                  bench::times(pp.p99, cp.p99), perScan(p)});
  }
  return bench::finish(table, options, failures);
}
