// Memory slots, end to end: a full read ("Laden") and a full write ("Speichern") of the 63 slots
// through the window with all pages on the slot page, hidden and shown, compared with a minimal
// blocking client doing the same exchanges with a simulator of its own.
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchClients.h"
#include "BenchSupport.h"
#include "window/Main_eng.h"
#include "link/Wire.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::secondsSince;

// Measures reading and writing all memory slots through the window and through a minimal client,
// each with its own simulator. main shows all pages, finds the slot page's tab and starts
// recording slot commands, then programRun and clientRun take turns over the operations. Each run
// yields one total time from the clock and many slot round trips from the recorded arrivals. After
// the clock stops, the transferred bytes are compared with the simulated device's slots, and
// mismatches go into the failures list passed to finish.
constexpr int kSlots = static_cast<int>(wire::kSlotCount);
// Compared with the label's whole text, so both spaces count. The number equals 63 times 256.
constexpr const char* kDone = "16128  OK!";

struct Operation {
  const char* label;
  bool write;
};
// The position here is the index o used by both runs and by the figure arrays.
constexpr std::array<Operation, 2> kOperations{{{"read", false}, {"write", true}}};

// The slot page's index among the visible tabs, -1 when it is not shown.
int slotTab(const TFMain& form) {
  // indexOf gives -1 for a widget that is not in the tab widget; that is tested before the index
  // is used.
  const int page = form.PC_main->indexOf(form.TS_Speicher);
  if (page < 0 || !form.PC_main->isTabVisible(page)) return -1;
  // Counts the visible tabs in front of the page: at index 5 with two hidden tabs before it, the
  // result is 3.
  int visible = 0;
  for (int i = 0; i < page; ++i) {
    if (form.PC_main->isTabVisible(i)) ++visible;
  }
  return visible;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::parseOptions(
      argc, argv,
      "A full read and a full write of the 63 memory slots through the window (all pages, on the\n"
      "slot page), hidden and shown, against a minimal client.");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  bench::printHeading(
      "e2e_slots: full read (63 x byte 16, each answered by a 264-byte slot block) and full "
      "write (63 x 260-byte command, each answered by status 00 00 00 00) of the 63 slots",
      options);
  std::printf(
      "the client keeps the blocks in memory / sends the records from memory; the program's time "
      "also covers the table, the grid and the page\n"
      "slot round trip: from one slot command's arrival at the simulator to the next one's (62 "
      "per operation); CPU per operation of 63 slots\n");

  const sim::SimConfig config = bench::simConfig(options);
  bench::ProgramOnLoopback program(config);
  bench::LoopbackSimulator clientSim(config);
  const std::unique_ptr<bench::BlockingClient> connected =
      bench::startSidesAndClient(program, clientSim);
  if (!connected) return 1;
  bench::BlockingClient& client = *connected;
  TFMain& form = program.form();
  // Must come before slotTab, since the result depends on which tabs are visible.
  form.showAllPages();
  const int tab = slotTab(form);
  if (tab < 0) {
    std::printf("FAILED: the slot page is not among the visible tabs\n");
    return 1;
  }
  program.simulator().recordArrivals(bench::isSlotCommand);
  clientSim.recordArrivals(bench::isSlotCommand);
  bench::SilentPrompts& prompts = program.prompts();
  sim::DeviceSimulator& programDevice = program.simulator().device();
  sim::DeviceSimulator& clientDevice = clientSim.device();
  const bench::CpuMeter cpu({&program.simulator(), &clientSim});
  std::vector<std::string> failures;
  std::uint32_t writes = 0;  // numbers each write's table, on both sides

  // [operation][0 hidden, 1 shown] for the program; [operation] for the client.
  std::array<std::array<bench::SideFigures, 2>, kOperations.size()> programFig;
  std::array<bench::SideFigures, kOperations.size()> clientFig;

  // Prepares the window's table, runs one operation through the click handler and then checks it.
  // The times are stored before the checks, so a run with a wrong result still counts in the
  // figures.
  auto programRun = [&](std::size_t o, bool shown) {
    const Operation& op = kOperations[o];
    const std::string side =
        bench::format("program, %s, window %s", op.label, shown ? "shown" : "hidden");
    if (!program.showPage(tab, shown)) {
      failures.push_back(side + ": the window did not reach that state");
      return false;
    }
    // With stale bytes in place, a read that transfers nothing cannot pass on the data of an
    // earlier run.
    const Bytes written = op.write ? bench::slotTableToWrite(++writes)
                                   : Bytes(wire::kSlotTableSize, bench::kStaleSlotByte);
    // A read starts from stale bytes, a write from the table it is to send.
    form.slotPage.table.seek(0);
    if (!form.slotPage.table.write(written.data(), written.size())) {
      failures.push_back(side + ": the table could not be prepared");
      return false;
    }
    form.slotPage.source = SlotState::Source::Device;
    // Emptied so that the success text found later can only come from this run.
    form.L_SBytes->clear();
    // Handles events already waiting, such as repaints from the page change, before the clock
    // starts.
    QCoreApplication::processEvents();
    prompts.infos.clear();
    // The result is dropped on purpose: commands from before this run would otherwise add false
    // round trips.
    program.simulator().takeArrivals();

    bench::SideFigures& fig = programFig[o][shown ? 1 : 0];
    const double cpu0 = cpu.programSeconds();
    const auto start = Clock::now();
    op.write ? form.B_SpeichernClick() : form.B_LadenClick();
    // One operation is a whole round here, so each run adds a single entry, while exchangeSeconds
    // receives the gaps between slot commands.
    fig.roundSeconds.push_back(secondsSince(start));
    fig.cpuSeconds += cpu.programSeconds() - cpu0;
    bench::addRoundTrips(program.simulator().takeArrivals(), fig.exchangeSeconds);

    std::string wrong;
    const Bytes device = programDevice.slotTable();
    // Any message counts as a failure here, because success is shown in the label alone.
    if (!prompts.infos.empty()) {
      wrong = "the program reported \"" + prompts.infos.back() + "\"";
    } else if (form.L_SBytes->text() != QLatin1String(kDone)) {
      wrong = "the byte count reads \"" + form.L_SBytes->text().toStdString() + "\"";
    } else if (op.write) {
      if (device != written) wrong = "the device's slots differ from the table written";
    } else {
      // Works on a copy cut to the slot table's size, so extra bytes behind it are ignored. A
      // shorter table keeps its length and then fails the comparison.
      Bytes table = form.slotPage.table.toVector();
      table.resize(std::min(table.size(), wire::kSlotTableSize));
      if (table != device) wrong = "the table read differs from the device's slots";
    }
    if (!wrong.empty()) failures.push_back(side + ": " + wrong);
    return wrong.empty();
  };

  // Filled by the client's reads and compared with its device after each one; it lies outside the
  // lambda, so it lasts across runs.
  Bytes kept;
  // Does the same operation with the client. Writes draw their number from the counter shared with
  // programRun, so the two sides do not send the same numbered table.
  auto clientRun = [&](std::size_t o) {
    const Operation& op = kOperations[o];
    const Bytes written = op.write ? bench::slotTableToWrite(++writes) : Bytes();
    clientSim.takeArrivals();
    bench::SideFigures& fig = clientFig[o];
    const double cpu0 = bench::threadCpuSeconds();
    const auto start = Clock::now();
    const bool done =
        op.write ? bench::clientWriteSlots(client, written) : bench::clientReadSlots(client, kept);
    fig.roundSeconds.push_back(secondsSince(start));
    fig.cpuSeconds += bench::threadCpuSeconds() - cpu0;
    bench::addRoundTrips(clientSim.takeArrivals(), fig.exchangeSeconds);
    const Bytes device = clientDevice.slotTable();
    // A failed link is reported first, since the bytes mean little then. Otherwise a write
    // compares the table sent and a read the blocks kept.
    const std::string wrong = !done                                   ? "the link failed"
                              : (op.write ? written : kept) != device ? "wrong slots"
                                                                      : "";
    if (!wrong.empty()) failures.push_back(std::string("client, ") + op.label + ": " + wrong);
    return wrong.empty();
  };

  bench::alternateProgramAndClient(options.rounds, kOperations.size(), programRun, clientRun);

  // Slots per second from the median run: 63 slots in 0.9 s give 70.
  auto rate = [](const bench::SideFigures& f) {
    const double s = bench::spread(f.roundSeconds).median;
    return s > 0 ? bench::format("%.0f", kSlots / s) : "-";
  };
  // Each run adds one entry to roundSeconds, so its size is the number of runs: 0.1 s of CPU time
  // over 4 runs gives 25.00 ms.
  auto perOperation = [](const bench::SideFigures& f) {
    const double runs = static_cast<double>(f.roundSeconds.size());
    return runs > 0 ? bench::format("%.2f", f.cpuSeconds * 1e3 / runs) : "-";
  };
  bench::Table table({"operation", "side", "slots/s", "speed min", "speed med", "speed max",
                      "slot median us", "p90 us", "p99 us", "median x", "p99 x", "CPU ms/op"});
  // Runs before finish because addTransferRows is also given the failures list. programFig[o] is
  // passed as a pair, hidden first and shown second.
  for (std::size_t o = 0; o < kOperations.size(); ++o) {
    bench::addTransferRows(table, kOperations[o].label, clientFig[o], programFig[o], rate,
                           perOperation, options, failures);
  }
  return bench::finish(table, options, failures);
}
