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
#include <vector>

#include "BenchClients.h"
#include "BenchSupport.h"
#include "window/Main_eng.h"
#include "window/Widgets.h"
#include "display/ScanGeometry.h"
#include "link/Wire.h"

namespace {

using bench::Clock;
using bench::secondsSince;

// Times the same display scan on two sides, each with a simulator of its own: the window's click
// handler and a minimal blocking client. After both sides are connected and the scan area is set,
// alternateRounds gets three runs: window hidden, client, window shown. They add their times to
// figures held in main. Every scan is timed first and checked afterwards, so the checks stay out
// of the times. A run that fails adds a message to the shared failures list and returns false, and
// that list ends up in finish.
constexpr int kDisplayPage = 1;
constexpr int kHeight = display::kScreenHeight;

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> scansOption, columnsOption;
  const bench::Options options = bench::parseOptions(
      argc, argv,
      "Display scan through the window on the Display Copy page, hidden and shown, against a\n"
      "minimal client that acknowledges columns in batches.",
      {{"scans", "scans per side and round (default 5, 1 with --quick)", &scansOption},
       {"columns", "scan width (default 800, 200 with --quick)", &columnsOption}});
  // At least one scan is run: a --scans of 0 or below becomes 1.
  const int scans = std::max(1, scansOption.value_or(options.quick ? 1 : 5));
  // A width outside the screen is moved to the nearest limit, so --columns 0 scans one column.
  const int width = std::clamp(columnsOption.value_or(options.quick ? 200 : display::kScreenWidth),
                               1, display::kScreenWidth);
  // With a count of 1, Qt sees the program name but not the benchmark's own options. QApplication
  // keeps a reference to this variable, so it must outlive app.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  bench::printHeading(bench::format("e2e_scan: display scan %d x %d, %d scans per side and round",
                                    width, kHeight, scans),
                      options);
  const sim::SimConfig config = bench::simConfig(options);
  bench::ProgramOnLoopback program(config);
  bench::LoopbackSimulator clientSim(config);
  const std::unique_ptr<bench::BlockingClient> connected =
      bench::startSidesAndClient(program, clientSim);
  if (!connected) return 1;
  bench::ClientScanner client(*connected, width);
  TFMain& form = program.form();
  form.SE_X->setValue(0);
  form.SE_Y->setValue(0);
  form.SE_B->setValue(width);
  form.SE_H->setValue(kHeight);
  // A spin box clamps a value outside its range instead of refusing it. Reading the size back
  // catches that before both sides scan different areas.
  if (form.SE_B->value() != width || form.SE_H->value() != kHeight) {
    std::printf("FAILED: the scan area was not accepted\n");
    return 1;
  }
  const bench::CpuMeter cpu({&program.simulator(), &clientSim});
  std::vector<std::string> failures;
  std::array<bench::SideFigures, 2> programFig;  // [0 hidden, 1 shown]
  bench::SideFigures clientFig;

  // Runs one round and stops at the first failure. A scan's times are stored before its checks, so
  // a failed scan stays in exchangeSeconds while its round adds nothing to roundSeconds.
  auto programScans = [&](bool shown) {
    const std::string side = shown ? "program, window shown" : "program, window hidden";
    // The current widget is compared too, because kDisplayPage is a bare index and would lead to
    // another page if the tabs were reordered.
    if (!program.showPage(kDisplayPage, shown) ||
        form.PC_main->currentWidget() != form.TS_Dispcpy) {
      failures.push_back(side + ": the window did not reach that state");
      return false;
    }
    bench::SideFigures& fig = programFig[shown ? 1 : 0];
    double roundSeconds = 0;
    for (int s = 0; s < scans; ++s) {
      // The check below compares the whole list of messages, so one left from the previous scan
      // would fail this one.
      program.prompts().infos.clear();
      const double cpu0 = cpu.programSeconds();
      const auto start = Clock::now();
      // The messages and the picture are checked right after this call, so the handler must not
      // return before the scan is over.
      form.B_DispcpyClick();
      const double seconds = secondsSince(start);
      fig.cpuSeconds += cpu.programSeconds() - cpu0;
      fig.exchangeSeconds.push_back(seconds);
      roundSeconds += seconds;
      const auto& infos = program.prompts().infos;
      std::string wrong;
      // Exactly one message is accepted: an empty list fails, and so does a second message beside
      // the expected one. The failure text quotes the last message, or nothing if there was none.
      if (infos != std::vector<std::string>{"All data received!"}) {
        wrong = "the program reported \"" + (infos.empty() ? "" : infos.back()) + "\"";
      } else if (!bench::pictureMatches(form.I_Scan->bitmap(), width)) {
        wrong = "the picture differs from the device's";
      } else if (!bench::waitForScanAcks(program.simulator().device(), width)) {
        // The clock has already stopped, so waiting for late acknowledgements does not lengthen
        // the measured scan.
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
  // Counterpart of programScans for the client, with the same order of timing and checks. An empty
  // text from scan() means success; the later checks are skipped once wrong is set, so the first
  // cause is the one reported.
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
      if (wrong.empty() && !bench::pictureMatches(client.picture(), width))
        wrong = "the client's picture differs from the device's";
      if (wrong.empty() && !bench::waitForScanAcks(clientSim.device(), width))
        wrong = "acknowledgements lost";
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
  // Columns per second from the median scan: 800 columns in 0.4 s give 2000. A median of 0 would
  // divide by zero and gives a dash.
  auto rate = [&](const bench::Percentiles& p) {
    return p.median > 0 ? bench::format("%.0f", width / p.median) : "-";
  };
  // cpuSeconds is a sum over all timed scans, so it is divided by their number: 0.05 s over 10
  // scans gives 5.00 ms.
  auto perScan = [](const bench::SideFigures& f) {
    const auto n = static_cast<double>(f.exchangeSeconds.size());
    return n > 0 ? bench::format("%.2f", f.cpuSeconds / n * 1e3) : "-";
  };
  const bench::Percentiles cp = bench::percentiles(clientFig.exchangeSeconds);
  if (!clientFig.exchangeSeconds.empty()) {
    // The device sends scanWindow columns ahead: every window's worth waits for one latency.
    const int window = std::max(1, config.scanWindow);
    // The quotient is rounded up because a last, partly filled window still costs a wait: 800
    // columns with a window of 64 give 12.5, so 13.
    bench::checkLatency(options, cp.median, std::ceil(static_cast<double>(width) / window),
                        failures);
  }
  bench::Table table({"side", "scan median ms", "p90 ms", "p99 ms", "columns/s", "speed min",
                      "speed med", "speed max", "median x", "p99 x", "CPU ms/scan"});
  table.addRow({"minimal client", ms(cp.median), ms(cp.p90), ms(cp.p99), rate(cp), "-", "-", "-",
                "-", "-", perScan(clientFig)});
  // The loop index is also the index into programFig, so 0 must stay the hidden window and 1 the
  // shown one.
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
