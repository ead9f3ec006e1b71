// Firmware upload, end to end: the window's "Start" against the simulator, with the window
// hidden and shown (a shown window repaints its progress), compared with a minimal blocking
// client doing the same exchange with a simulator of its own.
#include <QApplication>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchClients.h"
#include "BenchSupport.h"
#include "firmware/BlockBuilder.h"
#include "link/Wire.h"
#include "window/Main_eng.h"

namespace {

using bench::Clock;
using bench::secondsSince;

// Tab index handed to showPage before each upload, so the upload controls are on the current page.
constexpr int kUpdatePage = 0;

// One measured upload: the label names it in the table and in failure messages, the kind picks the
// radio button and the client's exchange, and the file name serves both sides.
struct Kind {
  const char* label;
  firmware::UploadKind kind;
  const char* fileName;
};
// The position here is the index k of the figures and the order of the table's blocks.
// programUpload treats whatever is not Software as LAN, so a third entry would need its own radio
// button there.
constexpr std::array<Kind, 2> kKinds{
    {{"software", firmware::UploadKind::Software, "VOZORE_V09.ZQP"},
     {"LAN driver", firmware::UploadKind::Lan, "LANDRV_V03.BIN"}}};

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> sizeOption;
  const bench::Options options = bench::parseOptions(
      argc, argv,
      "Firmware upload (software and LAN driver) through the window, hidden and shown, against a\n"
      "minimal client.",
      {{"size-kib", "image size (default 1024, 256 at --latency-us 500 and more, 32 with --quick)",
        &sizeOption}});
  // An explicit --size-kib wins, then --quick, then the latency: --quick with --latency-us 1000
  // gives 32, not 256. Zero or a negative size becomes 1.
  const int sizeKib = std::max(1, sizeOption.value_or(options.quick              ? 32
                                                      : options.latencyUs >= 500 ? 256
                                                                                 : 1024));
  // Qt is told of one argument only, so it does not see the benchmark's options. QApplication
  // keeps a reference to this variable, which must therefore outlive it.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  bench::printHeading(bench::format("e2e_firmware: upload of a %d KiB image", sizeKib), options);
  const std::vector<std::uint8_t> file =
      bench::uploadImage(static_cast<std::size_t>(sizeKib) * 1024);
  const double mib = static_cast<double>(file.size()) / (1024.0 * 1024.0);
  QTemporaryDir dir;
  for (const Kind& kind : kKinds) {
    QFile out(dir.filePath(QString::fromLatin1(kind.fileName)));
    // Comparing the count catches a short write as well as a failed one. The file closes at the
    // end of each pass, before an upload opens it.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size())) !=
            static_cast<qint64>(file.size())) {
      std::printf("FAILED: cannot write the image files\n");
      return 1;
    }
  }

  // Both simulators are built from this one configuration, so changes to it belong before their
  // construction.
  sim::SimConfig config = bench::simConfig(options);
  config.clearingBusyCount = 0;
  bench::ProgramOnLoopback program(config);
  bench::LoopbackSimulator clientSim(config);
  const std::unique_ptr<bench::BlockingClient> connected =
      bench::startSidesAndClient(program, clientSim);
  if (!connected) return 1;
  bench::BlockingClient& client = *connected;
  program.simulator().recordArrivals(bench::isUploadBlock);
  clientSim.recordArrivals(bench::isUploadBlock);
  TFMain& form = program.form();
  bench::SilentPrompts& prompts = program.prompts();
  const bench::CpuMeter cpu({&program.simulator(), &clientSim});
  std::vector<std::string> failures;

  // [kind][0 hidden, 1 shown] for the program; [kind] for the client.
  std::array<std::array<bench::SideFigures, 2>, kKinds.size()> programFig;
  std::array<bench::SideFigures, kKinds.size()> clientFig;

  // Everything up to the first CPU reading is untimed preparation. A failed upload still leaves
  // its time in the figures, but it is also listed in the failures.
  auto programUpload = [&](std::size_t k, bool shown) {
    const Kind& kind = kKinds[k];
    const std::string side =
        bench::format("program, %s, window %s", kind.label, shown ? "shown" : "hidden");
    if (!program.showPage(kUpdatePage, shown)) {
      failures.push_back(side + ": the window did not reach that state");
      return false;
    }
    // The silent prompts supply this path when the open command below asks for a file, so it has
    // to be set first.
    prompts.files = {dir.filePath(QString::fromLatin1(kind.fileName)).toStdString()};
    form.MI_OeffnenClick();
    (kind.kind == firmware::UploadKind::Software ? form.RB_Vozore : form.RB_LAN)->click();
    // Handles what the clicks left queued, so that it is not charged to the upload.
    QCoreApplication::processEvents();
    // The check below expects exactly one message; one left from earlier would fail it.
    prompts.infos.clear();
    // Discards older arrivals, or the pause between two uploads would count as a round trip.
    program.simulator().takeArrivals();

    bench::SideFigures& fig = programFig[k][shown ? 1 : 0];
    const double cpu0 = cpu.programSeconds();
    const auto start = Clock::now();
    form.B_StartClick();
    fig.roundSeconds.push_back(secondsSince(start));
    fig.cpuSeconds += cpu.programSeconds() - cpu0;
    bench::addRoundTrips(program.simulator().takeArrivals(), fig.exchangeSeconds);

    // The later tests overwrite this result, so an unfinished upload or an unexpected message is
    // reported in preference to wrong content on the device.
    std::string wrong = bench::checkUpload(program.simulator().device(), file);
    if (form.operationRunning()) {
      wrong = "the upload was still running when Start returned";
    } else if (prompts.infos != std::vector<std::string>{"File transfer finished successfully!"}) {
      wrong =
          "the program reported \"" + (prompts.infos.empty() ? "" : prompts.infos.back()) + "\"";
    }
    if (!wrong.empty()) failures.push_back(side + ": " + wrong);
    return wrong.empty();
  };
  // Same order as the program's run: drop old arrivals, time the upload, then compare the device's
  // content outside the timed part.
  auto clientRun = [&](std::size_t k) {
    const Kind& kind = kKinds[k];
    clientSim.takeArrivals();
    bench::SideFigures& fig = clientFig[k];
    const double cpu0 = bench::threadCpuSeconds();
    const auto start = Clock::now();
    const bool done = bench::clientUpload(client, kind.kind, file, kind.fileName);
    fig.roundSeconds.push_back(secondsSince(start));
    fig.cpuSeconds += bench::threadCpuSeconds() - cpu0;
    bench::addRoundTrips(clientSim.takeArrivals(), fig.exchangeSeconds);
    const std::string wrong =
        done ? bench::checkUpload(clientSim.device(), file) : "the link failed";
    if (!wrong.empty()) failures.push_back(std::string("client, ") + kind.label + ": " + wrong);
    return wrong.empty();
  };

  bench::alternateProgramAndClient(options.rounds, kKinds.size(), programUpload, clientRun);

  bench::Table table({"kind", "side", "blocks/s", "speed min", "speed med", "speed max",
                      "block median us", "p90 us", "p99 us", "median x", "p99 x", "CPU s/MiB"});
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    const double blocks = static_cast<double>(bench::uploadBlockCount(kKinds[k].kind, file.size()));
    // Uses the median round, so one disturbed round has little effect: 1000 blocks at a median of
    // 0.5 s give 2000. Without a usable time the cell is a dash.
    auto rate = [&](const bench::SideFigures& f) {
      const double seconds = bench::spread(f.roundSeconds).median;
      return seconds > 0 ? bench::format("%.0f", blocks / seconds) : "-";
    };
    // cpuSeconds is a sum over the uploads, hence the division by their number: 0.3 s over 3
    // uploads of 1 MiB gives 0.1000.
    auto perMib = [&](const bench::SideFigures& f) {
      const double uploads = static_cast<double>(f.roundSeconds.size());
      return uploads > 0 ? bench::format("%.4f", f.cpuSeconds / (uploads * mib)) : "-";
    };
    bench::addTransferRows(table, kKinds[k].label, clientFig[k], programFig[k], rate, perMib,
                           options, failures);
  }
  return bench::finish(table, options, failures);
}
