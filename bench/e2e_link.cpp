// One command and its answer: SendCommand -> simulator -> receive thread -> dispatcher ->
// DeviceState, against a minimal blocking client doing the same exchange. Also the CPU the
// program uses while idle and connected, and while it waits for a silent device.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "BenchSupport.h"
#include "window/Main_eng.h"
#include "link/Wire.h"

namespace {

using bench::Clock;
using bench::secondsSince;

constexpr int kWaitTimeoutS = 5;  // the program's response time-out ends the silent wait

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> exchangesOption, idleOption;
  const bench::Options options = bench::parseOptions(
      argc, argv,
      "Round trip of one command (probe, answer) through the program, against a minimal client;\n"
      "then the program's CPU while idle and while it waits for a silent device.",
      {{"exchanges", "round trips per side and round (default 500, 50 with --quick)",
        &exchangesOption},
       {"idle-seconds", "length of the idle measurement (default 5, 1 with --quick)",
        &idleOption}});
  const int exchanges = exchangesOption.value_or(options.quick ? 50 : 500);
  const int idleSeconds = idleOption.value_or(options.quick ? 1 : 5);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  bench::printHeading(
      bench::format("e2e_link: probe round trip, %d exchanges per side and round", exchanges),
      options);
  const sim::SimConfig config = bench::simConfig(options);
  bench::ProgramOnLoopback program(config);
  bench::LoopbackSimulator clientSim(config);
  const std::unique_ptr<bench::BlockingClient> connected =
      bench::startSidesAndClient(program, clientSim);
  if (!connected) return 1;
  bench::BlockingClient& client = *connected;
  TFMain& form = program.form();
  const bench::CpuMeter cpu({&program.simulator(), &clientSim});
  const std::uint8_t probe = wire::kCmdProbe;
  const int answer = config.probeAnswer;
  std::vector<std::string> failures;

  bench::SideFigures programFig, clientFig;
  auto programRound = [&] {
    const double cpu0 = cpu.programSeconds();
    const auto round = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
      form.Busy = 1;
      form.DeviceState = -1;
      const auto start = Clock::now();
      form.SendCommand(&probe, 1);
      form.pumpWhile([&] { return form.DeviceState == -1 && form.Busy == 1; });
      programFig.exchangeSeconds.push_back(secondsSince(start));
      if (form.DeviceState != answer) {
        failures.push_back(bench::format("program: answer %d instead of %d",
                                         static_cast<int>(form.DeviceState), answer));
        return false;
      }
    }
    programFig.roundSeconds.push_back(secondsSince(round));
    programFig.cpuSeconds += cpu.programSeconds() - cpu0;
    // No response time-out may run on into the client's turn.
    form.Timer->stop();
    form.Busy = 0;
    return true;
  };
  auto clientRound = [&] {
    const double cpu0 = bench::threadCpuSeconds();
    const auto round = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
      const auto start = Clock::now();
      client.send(&probe, 1);
      const auto payload = client.readFrame();
      clientFig.exchangeSeconds.push_back(secondsSince(start));
      if (payload.empty() || payload[0] != answer) {
        failures.push_back(client.ok() ? "client: a wrong answer" : "client: the link failed");
        return false;
      }
    }
    clientFig.roundSeconds.push_back(secondsSince(round));
    clientFig.cpuSeconds += bench::threadCpuSeconds() - cpu0;
    return true;
  };
  bench::alternateRounds(options.rounds, {programRound, clientRound});

  // Connected, nothing to do.
  std::string idle = "-";
  if (failures.empty() && idleSeconds > 0) {
    const double cpu0 = cpu.programSeconds();
    const auto start = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    idle = bench::percent((cpu.programSeconds() - cpu0) / secondsSince(start));
  }

  // A command the device never answers: the program sleeps until its response time-out. A quick
  // run calls the time-out's handler after a second instead.
  std::string waiting = "-";
  if (failures.empty()) {
    auto silent = program.simulator().device().config();
    silent.silent = true;
    program.simulator().device().setConfig(silent);
    QTimer early;
    early.setSingleShot(true);
    QObject::connect(&early, &QTimer::timeout, &form, [&form] { form.TimerTimer(); });
    if (options.quick) early.start(1000);
    const double cpu0 = cpu.programSeconds();
    const auto start = Clock::now();
    form.Busy = 1;
    form.DeviceState = -1;
    form.SendCommand(&probe, 1);
    form.pumpWhile([&] { return form.DeviceState == -1 && form.Busy == 1; });
    const double waited = secondsSince(start);
    waiting = bench::format("%s (%.1f s)",
                            bench::percent((cpu.programSeconds() - cpu0) / waited).c_str(), waited);
    if (form.DeviceState != 5 || (!options.quick && waited < kWaitTimeoutS - 0.5)) {
      failures.push_back("the wait for a silent device did not end by the time-out");
    }
  }

  const bench::Percentiles p = bench::percentiles(programFig.exchangeSeconds);
  const bench::Percentiles c = bench::percentiles(clientFig.exchangeSeconds);
  const bench::Spread speed = bench::speedRatio(programFig, clientFig);
  if (!clientFig.exchangeSeconds.empty()) bench::checkLatency(options, c.median, 1, failures);
  auto perExchange = [](const bench::SideFigures& f) {
    const auto n = static_cast<double>(f.exchangeSeconds.size());
    return n > 0 ? bench::format("%.1f", f.cpuSeconds / n * 1e6) : "-";
  };
  bench::Table table({"side", "median us", "p90 us", "p99 us", "speed min", "speed med",
                      "speed max", "CPU us/exchange", "idle CPU", "waiting CPU"});
  table.addRow({"minimal client", bench::microseconds(c.median), bench::microseconds(c.p90),
                bench::microseconds(c.p99), "-", "-", "-", perExchange(clientFig), "-", "-"});
  table.addRow({"program", bench::microseconds(p.median), bench::microseconds(p.p90),
                bench::microseconds(p.p99), bench::percent(speed.min), bench::percent(speed.median),
                bench::percent(speed.max), perExchange(programFig), idle, waiting});
  table.addRow({"program/client", bench::times(p.median, c.median), bench::times(p.p90, c.p90),
                bench::times(p.p99, c.p99), "", "", "", "", "", ""});
  return bench::finish(table, options, failures);
}
