// The synchronisation's round trip through the window: B_Sync (probe, answer, identification
// request, identification) run by the window on its device session and shown in its controls,
// against a minimal blocking client doing the same two exchanges. Also the CPU the program uses
// while idle and connected, and while the window waits for a silent device.
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

#include "BenchSupport.h"
#include "link/Identification.h"
#include "link/Wire.h"
#include "window/Main_eng.h"

namespace {

using bench::Clock;
using bench::secondsSince;

constexpr int kWaitTimeoutS = 5;  // the device layer's response time-out ends the silent wait

}  // namespace

// Runs three measurements in a fixed order: the timed synchronisations, the idle CPU, then the
// silent device. The last one leaves the program's simulator silent, so nothing that needs an
// answer from it may follow.
int main(int argc, char** argv) {
  std::optional<int> syncsOption, idleOption;
  const bench::Options options = bench::parseOptions(
      argc, argv,
      "The synchronisation's round trip (probe and identification) through the window's B_Sync,\n"
      "against a minimal client; then the program's CPU while idle and while the window waits\n"
      "for a silent device.",
      {{"syncs", "synchronisations per side and round (default 250, 25 with --quick)",
        &syncsOption},
       {"idle-seconds", "length of the idle measurement (default 5, 1 with --quick)",
        &idleOption}});
  // At least one synchronisation runs, whatever number is given.
  const int syncs = std::max(1, syncsOption.value_or(options.quick ? 25 : 250));
  // There is no lower bound here: zero or less skips the idle measurement and leaves a dash in its
  // column.
  const int idleSeconds = idleOption.value_or(options.quick ? 1 : 5);
  // Hides the benchmark's own options from Qt. QApplication refers to this variable for as long as
  // it exists, so it is declared first.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  bench::printHeading(
      bench::format("e2e_link: synchronisation round trip (probe + identification), %d per side "
                    "and round",
                    syncs),
      options);
  std::printf(
      "an exchange is one whole synchronisation: the window's B_SyncClick until it has shown the "
      "identification, the client's probe and identification request with their answers\n");
  const sim::SimConfig config = bench::simConfig(options);
  bench::ProgramOnLoopback program(config);
  bench::LoopbackSimulator clientSim(config);
  const std::unique_ptr<bench::BlockingClient> connected =
      bench::startSidesAndClient(program, clientSim);
  if (!connected) return 1;
  bench::BlockingClient& client = *connected;
  TFMain& form = program.form();
  const bench::CpuMeter cpu({&program.simulator(), &clientSim});
  // The expected text comes from the configuration that both simulators are built from, so one
  // string checks the window's field and the client's decoded answer.
  const QString identified = QString::fromStdString(
      identificationText(config.lanVersion, config.model, config.softwareVersion));
  std::vector<std::string> failures;

  bench::SideFigures programFig, clientFig;
  // Times each synchronisation and the round as a whole. A failure returns before the round's time
  // and CPU are added, so those two cover complete rounds only.
  auto programRound = [&] {
    const double cpu0 = cpu.programSeconds();
    const auto round = Clock::now();
    for (int i = 0; i < syncs; ++i) {
      form.EWLANDevice->clear();  // so that only this run's identification can pass
      const auto start = Clock::now();
      form.B_SyncClick();
      // The identification is asked for without a wait: it is shown as it arrives.
      bench::waitFor([&] { return form.EWLANDevice->text() == identified; }, 5000);
      // The wait above may also have ended at its 5 s limit. The sample is stored either way, and
      // the check below then finds the text missing and fails the round.
      programFig.exchangeSeconds.push_back(secondsSince(start));
      // The text alone is not enough: the operation must also have ended, with the software box
      // checked and the upload group enabled.
      if (form.operationRunning() || !form.CB_Konfiguration->isChecked() ||
          !form.GB_Download->isEnabled() || form.EWLANDevice->text() != identified) {
        failures.push_back(
            bench::format("program: the window shows \"%s\" (software %d, upload %d, running %d)",
                          form.EWLANDevice->text().toStdString().c_str(),
                          form.CB_Konfiguration->isChecked() ? 1 : 0,
                          form.GB_Download->isEnabled() ? 1 : 0, form.operationRunning() ? 1 : 0));
        return false;
      }
    }
    programFig.roundSeconds.push_back(secondsSince(round));
    programFig.cpuSeconds += cpu.programSeconds() - cpu0;
    return true;
  };
  // The same two exchanges without a window. The CPU figure is that of the calling thread, not the
  // program's meter.
  auto clientRound = [&] {
    const std::uint8_t probe = wire::kCmdProbe;
    const std::uint8_t identify = wire::kCmdIdentify;
    const double cpu0 = bench::threadCpuSeconds();
    const auto round = Clock::now();
    for (int i = 0; i < syncs; ++i) {
      const auto start = Clock::now();
      // Starts empty, so a failed send and a missing answer are both caught by the emptiness test,
      // which must come before the first byte is read.
      std::span<const std::uint8_t> answer;
      if (client.send(&probe, 1)) answer = client.readFrame();
      if (answer.empty() || answer[0] != wire::kRecSoftware) {
        failures.push_back(client.ok() ? "client: a wrong answer to the probe"
                                       : "client: the link failed");
        return false;
      }
      // If this send fails, answer still holds the probe's record, and the test of size and record
      // type has to reject it.
      if (client.send(&identify, 1)) answer = client.readFrame();
      // The size is tested first because identificationText gets only a pointer and cannot know
      // where the frame ends.
      if (answer.size() < wire::kIdentificationSize || answer[0] != wire::kRecIdentification ||
          QString::fromStdString(identificationText(answer.data())) != identified) {
        failures.push_back(client.ok() ? "client: a wrong identification"
                                       : "client: the link failed");
        return false;
      }
      clientFig.exchangeSeconds.push_back(secondsSince(start));
    }
    clientFig.roundSeconds.push_back(secondsSince(round));
    clientFig.cpuSeconds += bench::threadCpuSeconds() - cpu0;
    return true;
  };
  bench::alternateRounds(options.rounds, {programRound, clientRound});

  // Connected, nothing to do.
  std::string idle = "-";
  // Skipped after a failure, since the figure is meant for a window that is connected and in
  // order.
  if (failures.empty() && idleSeconds > 0) {
    const double cpu0 = cpu.programSeconds();
    const auto start = Clock::now();
    // The event loop has to run during the measurement: a plain sleep would stop the window's own
    // timers and events and hide their cost.
    QEventLoop loop;
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // Divides by the time that really passed, not by the requested one: 0.05 s of CPU in 5 s is a
    // share of 0.01.
    idle = bench::percent((cpu.programSeconds() - cpu0) / secondsSince(start));
  }

  // A device that never answers: the window's synchronisation sleeps until the response
  // time-out. A quick run ends the wait after a second as the time-out would.
  std::string waiting = "-";
  if (failures.empty()) {
    // A changed copy of the configuration is set on the program's simulator alone; the client's
    // keeps answering.
    auto silent = program.simulator().device().config();
    silent.silent = true;
    program.simulator().device().setConfig(silent);
    // Started before the click because B_SyncClick does not return until the wait is over. The
    // timer can fire only through the events handled during that wait.
    QTimer early;
    early.setSingleShot(true);
    QObject::connect(&early, &QTimer::timeout, &form, [&form] { form.timeOutNow(); });
    if (options.quick) early.start(1000);
    const double cpu0 = cpu.programSeconds();
    const auto start = Clock::now();
    form.B_SyncClick();
    const double waited = secondsSince(start);
    waiting = bench::format("%s (%.1f s)",
                            bench::percent((cpu.programSeconds() - cpu0) / waited).c_str(), waited);
    // The wait must end with no operation running, the software box unchecked and the upload group
    // disabled. A full run must also have lasted at least 4.5 s, so an early abort does not pass
    // as the time-out.
    if (form.operationRunning() || form.CB_Konfiguration->isChecked() ||
        form.GB_Download->isEnabled() || (!options.quick && waited < kWaitTimeoutS - 0.5)) {
      failures.push_back("the wait for a silent device did not end by the time-out");
    }
  }

  const bench::Percentiles p = bench::percentiles(programFig.exchangeSeconds);
  const bench::Percentiles c = bench::percentiles(clientFig.exchangeSeconds);
  const bench::Spread speed = bench::speedRatio(programFig, clientFig);
  // The 2 stands for the two exchanges, probe and identification, inside each sample. Without
  // samples there is no median to check.
  if (!clientFig.exchangeSeconds.empty()) bench::checkLatency(options, c.median, 2, failures);
  // Converts seconds to microseconds per synchronisation: 0.05 s over 250 of them gives 200.0.
  auto perSync = [](const bench::SideFigures& f) {
    const auto n = static_cast<double>(f.exchangeSeconds.size());
    return n > 0 ? bench::format("%.1f", f.cpuSeconds / n * 1e6) : "-";
  };
  bench::Table table({"side", "median us", "p90 us", "p99 us", "speed min", "speed med",
                      "speed max", "CPU us/sync", "idle CPU", "waiting CPU"});
  table.addRow({"minimal client", bench::microseconds(c.median), bench::microseconds(c.p90),
                bench::microseconds(c.p99), "-", "-", "-", perSync(clientFig), "-", "-"});
  table.addRow({"program", bench::microseconds(p.median), bench::microseconds(p.p90),
                bench::microseconds(p.p99), bench::percent(speed.min), bench::percent(speed.median),
                bench::percent(speed.max), perSync(programFig), idle, waiting});
  // Program over client, so a value above one means that the program took longer.
  table.addRow({"program/client", bench::times(p.median, c.median), bench::times(p.p90, c.p90),
                bench::times(p.p99, c.p99), "", "", "", "", "", ""});
  return bench::finish(table, options, failures);
}
