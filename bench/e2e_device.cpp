// The device layer, end to end and without the window: each operation run through
// DeviceSession::run on a session connected to a simulator on loopback, compared with the minimal
// blocking client doing the same exchanges with a simulator of its own, in alternating rounds.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchClients.h"
#include "BenchCore.h"
#include "Recordings.h"
#include "device/DeviceSession.h"
#include "device/RecordingOperations.h"
#include "device/ScanOperation.h"
#include "device/SlotOperations.h"
#include "device/Synchronisation.h"
#include "device/UploadOperation.h"
#include "display/ScanGeometry.h"
#include "link/Identification.h"
#include "link/Wire.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::secondsSince;

constexpr int kConnectTimeoutMs = 5000;
constexpr const char* kUploadName = "VOZORE_V09.ZQP";
// A double because Kind counts latencies in doubles.
constexpr double kSlots = wire::kSlotCount;
constexpr int kRow = 0;                         // the recording copied, and so its file's name
constexpr std::uint8_t kRecordingFlags = 0x00;  // one block a record, rate code 0: 24-bit samples

// One kind of operation: what one round of it does on either side. A side returns an empty text
// when its result was right, else what was wrong; it adds its round to the figures.
struct Kind {
  std::string label;
  std::string exchange;     // what one exchange of the percentiles is
  std::string cpuUnit;      // what the CPU figure is counted per
  double cpuUnitsPerRound;  // how many of those one round does
  double delaysPerRound;    // latencies the client's round waits for at the least
  std::function<std::string(bench::SideFigures&)> device;
  std::function<std::string(bench::SideFigures&)> client;
  // The copies also run the client that keeps the records in memory and writes no file: the
  // figure of the link alone. Empty for the other kinds.
  std::function<std::string(bench::SideFigures&)> clientWithoutFile{};
  // The figures grow over all rounds; main hands out references to them, so a Kind must stay where
  // it is once the rounds are set up.
  bench::SideFigures deviceFig{};
  bench::SideFigures clientFig{};
  bench::SideFigures clientWithoutFileFig{};
};

// Where a measurement's CPU and exchanges come from: the side's simulator notes the arrivals of
// the commands that start an exchange, the clock counts the side's threads.
class Meter {
 public:
  // Keeps a reference to the simulator, which must outlive the meter.
  Meter(bench::LoopbackSimulator& simulator, std::function<double()> cpuSeconds)
      : simulator_(simulator), cpuSeconds_(std::move(cpuSeconds)) {}

  // Runs work once with the exchanges starting at commands that pass keep; adds its CPU and
  // exchanges to fig and returns its time.
  template <class Work>
  double measure(bench::SideFigures& fig, bool (*keep)(std::uint8_t), Work&& work) {
    // Recording is switched on before the clocks are read and the arrivals are collected after, so
    // neither is part of the measured time. The CPU readings enclose the wall clock's, so all of
    // work's CPU is counted.
    simulator_.recordArrivals(keep);
    const double cpu0 = cpuSeconds_();
    const auto start = Clock::now();
    work();
    const double seconds = secondsSince(start);
    fig.cpuSeconds += cpuSeconds_() - cpu0;
    bench::addRoundTrips(simulator_.takeArrivals(), fig.exchangeSeconds);
    return seconds;
  }

 private:
  bench::LoopbackSimulator& simulator_;
  std::function<double()> cpuSeconds_;
};

// Keeps no arrival, for measurements whose caller adds the exchange times itself.
bool noCommand(std::uint8_t) { return false; }

// The display image as the caller hands it to an operation that may draw into it.
QImage blankDisplay() {
  // A new QImage has undefined pixels until it is filled.
  QImage image(display::kImageWidth, display::kImageHeight, QImage::Format_RGB888);
  image.fill(Qt::white);
  return image;
}

// What is wrong with an operation's outcome; empty when it ended as expected.
std::string checkOutcome(const Outcome& outcome, const QString& expected) {
  // Success alone is not enough: the text must match too, so an operation that ended well but in
  // another way is reported with the text it gave.
  if (outcome.success() && outcome.text == expected) return {};
  return "the operation ended with \"" + outcome.text.toStdString() + "\"";
}

}  // namespace

// Sets up two simulators with the same configuration, one for the device session and one for the
// minimal client, and connects both sides. It then describes each operation as a Kind, runs the
// kinds in alternating rounds and prints one table. The lambdas in the kinds refer to main's
// locals, which therefore have to live until the rounds are over. The exit status is 1 when the
// set-up fails, otherwise what bench::finish returns.
int main(int argc, char** argv) {
  std::optional<int> sizeKibOption, sizeMibOption, scansOption, syncsOption;
  bool callerThread = false;
  const bench::Options options = bench::parseOptions(
      argc, argv,
      "The device layer's operations through DeviceSession::run (no window) against a minimal\n"
      "client doing the same exchanges: upload, scan, recording copies, slot read and write, and\n"
      "the round trip of a synchronisation.",
      {{"size-kib",
        "upload image size (default 1024, 256 at --latency-us 500 and more, 32 with "
        "--quick)",
        &sizeKibOption},
       {"size-mib", "recording size (default 4, 1 at --latency-us 500 and more or with --quick)",
        &sizeMibOption},
       {"scans", "scans of 800 x 480 per side and round (default 5, 1 with --quick)", &scansOption},
       {"syncs", "synchronisations per side and round (default 250, 25 with --quick)",
        &syncsOption}},
      {{"caller-thread",
        "run the device layer on the caller's thread, as the command line does (default: on a "
        "thread of its own, as the window does)",
        &callerThread}});
  const bool slowLink = options.latencyUs >= 500;
  // An explicit option wins, then --quick, then the slow link: --quick with --latency-us 1000
  // gives 32 KiB, the latency alone 256. Zero is a legal option value, so it is raised to 1 to
  // leave something to transfer.
  const int sizeKib = std::max(1, sizeKibOption.value_or(options.quick ? 32
                                                         : slowLink    ? 256
                                                                       : 1024));
  const int sizeMib = std::max(1, sizeMibOption.value_or(options.quick || slowLink ? 1 : 4));
  const int scans = std::max(1, scansOption.value_or(options.quick ? 1 : 5));
  const int syncs = std::max(1, syncsOption.value_or(options.quick ? 25 : 250));
  // Qt gets the program's name only, as the options have been read already. QCoreApplication keeps
  // a reference to this count, so it must be a variable that outlives app.
  int qtArgc = 1;
  QCoreApplication app(qtArgc, argv);

  bench::printHeading("e2e_device: the device layer's operations against the minimal client",
                      options);
  std::printf(
      "each operation runs through DeviceSession::run, %s; an exchange runs from one command's "
      "arrival at the simulator to the next one's (a synchronisation: the caller's whole run); "
      "CPU: the device layer's threads and the caller's, the client's thread\n",
      callerThread ? "on the caller's thread, which reads the socket itself (the command line)"
                   : "on the device thread while the caller waits in an event loop (the window)");

  const std::size_t records = static_cast<std::size_t>(sizeMib) * bench::kRecordsPerMiB;
  const std::optional<sim::EncodedAudio> audio = bench::audioOfRecords(records, kRecordingFlags);
  QTemporaryDir dir;
  // Either check may fail; the message tells them apart by audio, which is set when only the
  // folder is the trouble.
  if (!audio || !dir.isValid()) {
    std::printf("FAILED: %s\n", audio ? "no temporary folder for the copies"
                                      : "no recording of the size asked for");
    return 1;
  }

  sim::SimConfig config = bench::simConfig(options);
  config.clearingBusyCount = 0;
  // Both simulators are given the same recording, so the same expected data serves to check either
  // side's copies.
  config.recordings = {sim::makeAudioRecording("Messung_01", kRecordingFlags, *audio)};
  bench::LoopbackSimulator deviceSim(config);
  bench::LoopbackSimulator clientSim(config);
  // Has to come after both simulators are constructed, or they would be given no recording. The
  // rest of config is still needed below, for the scan window and the identification.
  config.recordings.clear();
  if (!deviceSim.start() || !clientSim.start()) {
    std::printf("FAILED: a simulator did not start\n");
    return 1;
  }
  bench::BlockingClient client(clientSim.port());
  LinkSettings settings;
  settings.host = "127.0.0.1";
  settings.port = deviceSim.port();
  DeviceSession session(settings, callerThread ? DeviceSession::Placement::CallerThread
                                               : DeviceSession::Placement::DeviceThread);
  session.open();
  const QDeadlineTimer connecting(kConnectTimeoutMs);
  // The connection is not taken as made when open() returns: the state is polled while events are
  // processed, for 5 s at most.
  while (!session.connected() && !connecting.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  if (!client.ok() || !session.connected()) {
    std::printf("FAILED: %s could not connect\n",
                client.ok() ? "the device session" : "the minimal client");
    return 1;
  }

  // Both simulators are listed, so that neither one's thread is charged to the device layer.
  const bench::CpuMeter cpu({&deviceSim, &clientSim});
  Meter deviceMeter(deviceSim, [&cpu] { return cpu.programSeconds(); });
  // The client works on the calling thread alone; counting the process here would add the device
  // session's thread to the client's figure.
  Meter clientMeter(clientSim, [] { return bench::threadCpuSeconds(); });
  // Each kind holds the work of one round for both sides. Nothing runs while the list is being
  // filled.
  std::vector<Kind> kinds;

  // ---- Upload: the software kind, block by block.
  const Bytes file = bench::uploadImage(static_cast<std::size_t>(sizeKib) * 1024);
  // UploadOperation takes a QByteArray, while the client and the check use Bytes; this copy is
  // made once, outside the measured time.
  const QByteArray contents(reinterpret_cast<const char*>(file.data()),
                            static_cast<qsizetype>(file.size()));
  // The CPU is counted per MiB of the file, so a 256 KiB upload is a quarter of a unit per round.
  // The client waits for one answer more than there are blocks.
  kinds.push_back({bench::format("upload %d KiB", sizeKib), "block", "MiB",
                   static_cast<double>(file.size()) / bench::kMiB,
                   static_cast<double>(
                       bench::uploadBlockCount(firmware::UploadKind::Software, file.size()) + 1),
                   [&](bench::SideFigures& fig) {
                     // Built before the measurement starts, so only session.run is timed.
                     UploadOperation upload(firmware::UploadKind::Software, contents, kUploadName);
                     Outcome outcome;
                     fig.roundSeconds.push_back(deviceMeter.measure(
                         fig, bench::isUploadBlock, [&] { outcome = session.run(upload); }));
                     // The stored upload is compared only if the operation ended as expected;
                     // otherwise the outcome says more about the failure than a difference in
                     // bytes.
                     std::string wrong = checkOutcome(outcome, uploadFinishedText());
                     return wrong.empty() ? bench::checkUpload(deviceSim.device(), file) : wrong;
                   },
                   [&](bench::SideFigures& fig) {
                     bool done = false;
                     fig.roundSeconds.push_back(clientMeter.measure(fig, bench::isUploadBlock, [&] {
                       done = bench::clientUpload(client, firmware::UploadKind::Software, file,
                                                  kUploadName);
                     }));
                     return done ? bench::checkUpload(clientSim.device(), file) : "the link failed";
                   }});

  // ---- Display scan: the whole screen, columns acknowledged in batches.
  const int width = display::kScreenWidth;
  const int height = display::kScreenHeight;
  // One scanner serves all the client's scans in every round.
  bench::ClientScanner scanner(client, width);
  kinds.push_back(
      {bench::format("scan %d x %d", width, height), "column batch", "scan",
       static_cast<double>(scans),
       // The device sends scanWindow columns ahead: every window's worth waits for one latency.
       scans * std::ceil(static_cast<double>(width) / std::max(1, config.scanWindow)),
       [&](bench::SideFigures& fig) {
         // Sums the measured parts only, so the picture checks between the scans do not count. A
         // failed scan returns before the sum is stored: roundSeconds holds complete rounds, while
         // the CPU and the exchanges of the failed one have been added already.
         double round = 0;
         for (int s = 0; s < scans; ++s) {
           // Each scan starts from a white image, so a picture left by an earlier scan cannot pass
           // the check.
           ScanOperation scan({0, 0, width, height}, blankDisplay());
           Outcome outcome;
           round +=
               deviceMeter.measure(fig, bench::isScanAck, [&] { outcome = session.run(scan); });
           std::string wrong = checkOutcome(outcome, scanCompleteText());
           if (wrong.empty() && !bench::pictureMatches(scan.image(), width)) {
             wrong = "the picture differs from the device's";
           }
           // The last acknowledgements may still be on their way when the operation ends, so they
           // are waited for here, outside the measured time.
           if (wrong.empty() && !bench::waitForScanAcks(deviceSim.device(), width)) {
             wrong = "not every column was acknowledged";
           }
           if (!wrong.empty()) return wrong;
         }
         fig.roundSeconds.push_back(round);
         return std::string();
       },
       [&](bench::SideFigures& fig) {
         double round = 0;
         for (int s = 0; s < scans; ++s) {
           std::string wrong;
           // scan() returns the error text itself, empty when the scan went well.
           round += clientMeter.measure(fig, bench::isScanAck, [&] { wrong = scanner.scan(); });
           if (wrong.empty() && !bench::pictureMatches(scanner.picture(), width)) {
             wrong = "the client's picture differs from the device's";
           }
           if (wrong.empty() && !bench::waitForScanAcks(clientSim.device(), width)) {
             wrong = "not every column was acknowledged";
           }
           if (!wrong.empty()) return wrong;
         }
         fig.roundSeconds.push_back(round);
         return std::string();
       }});

  // ---- Recording copies: decoded to .WAV and raw to .HEX, one request per data record. The
  // client does the same job: it decodes (WAV), saves its own file beside the device layer's and
  // flushes it to the disk; its file must equal the device layer's byte for byte. A second client
  // only keeps the records' data in memory.
  struct Output {
    const char* label;
    bool decode;
    const char* suffix;
  };
  for (const Output& output : {Output{"WAV", true, ".WAV"}, Output{"HEX", false, ".HEX"}}) {
    const QString path =
        dir.filePath(QStringLiteral("File%1%2").arg(kRow).arg(QLatin1String(output.suffix)));
    const QString clientPath =
        dir.filePath(QStringLiteral("ClientFile%1%2").arg(kRow).arg(QLatin1String(output.suffix)));
    // The unit is the recording's raw data for both outputs, not the size of the decoded file, so
    // the CPU figures of the WAV and HEX rows can be compared. The lambdas copy output and the
    // paths because these end with each pass of the loop.
    kinds.push_back(
        {bench::format("copy %d MiB to %s", sizeMib, output.label), "record", "MiB",
         static_cast<double>(audio->data.size()) / bench::kMiB, static_cast<double>(records + 1),
         [&, output, path](bench::SideFigures& fig) {
           QFile::remove(path);  // so that only this copy's file can pass
           RecordingCopyOperation copy(kRow, output.decode, path, blankDisplay());
           Outcome outcome;
           fig.roundSeconds.push_back(deviceMeter.measure(fig, bench::isCopyRequest,
                                                          [&] { outcome = session.run(copy); }));
           const std::string wrong =
               checkOutcome(outcome, QStringLiteral("File loaded successfully!"));
           if (!wrong.empty()) return wrong;
           // The WAV file is checked against the decoded samples behind its header, the HEX file
           // against the raw data from its first byte.
           return output.decode ? bench::checkFile(path, bench::kWavHeaderBytes, audio->wav)
                                : bench::checkFile(path, 0, audio->data);
         },
         [&, output, path, clientPath](bench::SideFigures& fig) {
           QFile::remove(clientPath);
           std::string wrong;
           fig.roundSeconds.push_back(clientMeter.measure(fig, bench::isCopyRequest, [&] {
             // Decoding, writing and flushing happen inside the measured time, since the device
             // layer's run includes its file as well.
             wrong = bench::clientCopyToFile(client, kRow, output.decode, clientPath);
           }));
           if (wrong.empty()) {
             wrong = output.decode
                         ? bench::checkFile(clientPath, bench::kWavHeaderBytes, audio->wav)
                         : bench::checkFile(clientPath, 0, audio->data);
           }
           // The device layer's copy of this round ran just before.
           return wrong.empty() ? bench::compareFiles(clientPath, path) : wrong;
         },
         [&](bench::SideFigures& fig) {
           // Starts empty in every round, so only data received in this round can match.
           Bytes kept;
           bool done = false;
           fig.roundSeconds.push_back(clientMeter.measure(
               fig, bench::isCopyRequest, [&] { done = bench::clientCopy(client, kRow, kept); }));
           // Spelled as std::string because the lambda's return type is deduced: a bare literal
           // here would not agree with the other return.
           if (!done) return std::string("the link failed");
           return kept == audio->data ? std::string() : "wrong bytes received";
         }});
  }

  // ---- Memory slots: a full read and a full write of the 63 slots.
  kinds.push_back({"slot read", "slot", "op", 1, kSlots,
                   [&](bench::SideFigures& fig) {
                     SlotReadOperation read;
                     Outcome outcome;
                     fig.roundSeconds.push_back(deviceMeter.measure(
                         fig, bench::isSlotCommand, [&] { outcome = session.run(read); }));
                     const std::string wrong =
                         checkOutcome(outcome, QStringLiteral("Read from ZAQ74!"));
                     if (!wrong.empty()) return wrong;
                     // Compared with the simulator's present slots, not with a fixed table: from
                     // the second round on, these are what the slot write of the round before has
                     // left.
                     return read.table() == deviceSim.device().slotTable()
                                ? std::string()
                                : "the table read differs from the device's slots";
                   },
                   [&](bench::SideFigures& fig) {
                     Bytes kept;
                     bool done = false;
                     fig.roundSeconds.push_back(clientMeter.measure(fig, bench::isSlotCommand, [&] {
                       done = bench::clientReadSlots(client, kept);
                     }));
                     if (!done) return std::string("the link failed");
                     return kept == clientSim.device().slotTable() ? std::string() : "wrong slots";
                   }});
  std::uint32_t writes = 0;  // numbers each write's table, on both sides
  kinds.push_back({"slot write", "slot", "op", 1, kSlots,
                   [&](bench::SideFigures& fig) {
                     // A new number each time, so slots left by an earlier write cannot pass for
                     // this one. The counter is shared: in the first round the device layer writes
                     // table 1 and the client table 2, in the second 3 and 4. Each side is
                     // therefore checked against its own simulator.
                     const Bytes written = bench::slotTableToWrite(++writes);
                     SlotWriteOperation write(written);
                     Outcome outcome;
                     fig.roundSeconds.push_back(deviceMeter.measure(
                         fig, bench::isSlotCommand, [&] { outcome = session.run(write); }));
                     // A write that went well leaves no text; in Qt a null and an empty string
                     // compare equal.
                     const std::string wrong = checkOutcome(outcome, QString());
                     if (!wrong.empty()) return wrong;
                     return deviceSim.device().slotTable() == written
                                ? std::string()
                                : "the device's slots differ from the table written";
                   },
                   [&](bench::SideFigures& fig) {
                     const Bytes written = bench::slotTableToWrite(++writes);
                     bool done = false;
                     fig.roundSeconds.push_back(clientMeter.measure(fig, bench::isSlotCommand, [&] {
                       done = bench::clientWriteSlots(client, written);
                     }));
                     if (!done) return std::string("the link failed");
                     return clientSim.device().slotTable() == written ? std::string()
                                                                      : "wrong slots";
                   }});

  // ---- Round trip: the synchronisation's probe and identification, one run at a time.
  const std::string identified =
      identificationText(config.lanVersion, config.model, config.softwareVersion);
  // Two answers are awaited in each synchronisation, first the probe's and then the
  // identification: 250 of them wait for at least 500 latencies a round.
  kinds.push_back(
      {"round trip", "probe + identify", "sync", static_cast<double>(syncs), 2.0 * syncs,
       [&](bench::SideFigures& fig) {
         double round = 0;
         for (int i = 0; i < syncs; ++i) {
           Synchronisation sync;
           Outcome outcome;
           const double seconds =
               deviceMeter.measure(fig, noCommand, [&] { outcome = session.run(sync); });
           // noCommand leaves no arrivals to work with, so each whole run is entered as one
           // exchange.
           fig.exchangeSeconds.push_back(seconds);
           round += seconds;
           std::string wrong = checkOutcome(outcome, QString());
           // Both answers have to be right; a failure reports the two together, as either may
           // explain the other.
           if (wrong.empty() &&
               (!sync.runsSoftware() || sync.identificationText().toStdString() != identified)) {
             wrong = bench::format("answer %d, identification \"%s\"", sync.answer(),
                                   sync.identificationText().toStdString().c_str());
           }
           if (!wrong.empty()) return wrong;
         }
         fig.roundSeconds.push_back(round);
         return std::string();
       },
       [&](bench::SideFigures& fig) {
         const std::uint8_t probe = wire::kCmdProbe;
         const std::uint8_t identify = wire::kCmdIdentify;
         double round = 0;
         for (int i = 0; i < syncs; ++i) {
           std::string wrong;
           const double seconds = clientMeter.measure(fig, noCommand, [&] {
             std::span<const std::uint8_t> answer;
             // If the send fails, answer stays empty and the test below catches it like a failed
             // read.
             if (client.send(&probe, 1)) answer = client.readFrame();
             if (answer.empty() || answer[0] != wire::kRecSoftware) {
               wrong = client.ok() ? "a wrong answer to the probe" : "the link failed";
               // Leaves only the timed work: the time so far is still recorded, then the check of
               // wrong after the measurement ends the round.
               return;
             }
             if (client.send(&identify, 1)) answer = client.readFrame();
             // The size is tested first, so that a short or empty frame is never indexed or handed
             // to identificationText. If the second send failed, answer is still the probe's frame
             // and has to pass these same tests.
             if (answer.size() < wire::kIdentificationSize ||
                 answer[0] != wire::kRecIdentification ||
                 identificationText(answer.data()) != identified) {
               wrong = client.ok() ? "a wrong identification" : "the link failed";
             }
           });
           fig.exchangeSeconds.push_back(seconds);
           round += seconds;
           if (!wrong.empty()) return wrong;
         }
         fig.roundSeconds.push_back(round);
         return std::string();
       }});

  std::vector<std::string> failures;
  std::vector<std::function<bool()>> sides;
  // From here on the sides refer to elements of kinds, so the vector must not grow any more.
  for (Kind& kind : kinds) {
    auto side = [&failures, &kind](const char* name, auto& run, bench::SideFigures& fig) {
      // run and fig are references to members of the Kind, so the returned function stays usable
      // after side has returned. It turns the error text into the bool alternateRounds expects and
      // keeps the text, with the kind and the side named, for the end.
      return [&failures, &kind, name, &run, &fig] {
        const std::string wrong = run(fig);
        if (!wrong.empty()) failures.push_back(kind.label + ", " + name + ": " + wrong);
        return wrong.empty();
      };
    };
    // The order matters for the copies: the client's check compares its file with the one the
    // device layer wrote just before in the same round.
    sides.push_back(side("device layer", kind.device, kind.deviceFig));
    sides.push_back(side("client", kind.client, kind.clientFig));
    // An empty std::function tests false, so only the copies get this third side.
    if (kind.clientWithoutFile) {
      sides.push_back(
          side("client without file", kind.clientWithoutFile, kind.clientWithoutFileFig));
    }
  }
  // The result is not needed, since a failing side has already added its text to failures. The
  // rounds stop there, and the table shows what had been recorded until then.
  bench::alternateRounds(options.rounds, sides);

  // The 15 columns must match the cells built in row: 3 names, 8 from comparisonCells, 3 about the
  // CPU and the last speed.
  bench::Table table({"kind", "exchange", "side", "speed min", "speed med", "speed max",
                      "median us", "p90 us", "p99 us", "median x", "p99 x", "CPU ms", "CPU per",
                      "CPU x", "speed med vs client without file"});
  for (const Kind& kind : kinds) {
    auto cpuPerUnit = [&kind](const bench::SideFigures& f) {
      // Counts the rounds that were recorded, not those asked for. With 1 MiB a round, 7 rounds
      // and 0.35 s of CPU this gives 0.05 s per MiB, printed as 50.0000 ms; without a round it
      // gives 0, not a division by zero.
      const double units = kind.cpuUnitsPerRound * static_cast<double>(f.roundSeconds.size());
      return units > 0 ? f.cpuSeconds / units : 0.0;
    };
    auto row = [&](const char* side, const bench::SideFigures& f, const bench::SideFigures* vs) {
      std::vector<std::string> cells{kind.label, kind.exchange, side};
      // The loop keeps the returned vector alive, so its strings can be moved out.
      for (std::string& cell : bench::comparisonCells(f, vs)) cells.push_back(std::move(cell));
      cells.push_back(f.roundSeconds.empty() ? "-" : bench::format("%.4f", cpuPerUnit(f) * 1e3));
      cells.push_back(kind.cpuUnit);
      cells.push_back(vs ? bench::times(cpuPerUnit(f), cpuPerUnit(*vs)) : "-");
      // Filled for both rows of a copy, so the client's own row shows what decoding and writing
      // the file cost it. If the client without a file takes 1 s and this side 2 s, the speed is
      // 50%.
      cells.push_back(kind.clientWithoutFile ? bench::medianSpeed(f, kind.clientWithoutFileFig)
                                             : "-");
      table.addRow(std::move(cells));
    };
    row("minimal client", kind.clientFig, nullptr);
    row("device layer", kind.deviceFig, &kind.clientFig);
    // Without a finished round there is no median to test. Otherwise the client's median round
    // must last at least its count of waits times the latency: a slot read with 63 waits at 200 us
    // needs 12.6 ms or more, or a failure is added.
    if (!kind.clientFig.roundSeconds.empty()) {
      bench::checkLatency(options, bench::spread(kind.clientFig.roundSeconds).median,
                          kind.delaysPerRound, failures);
    }
  }
  return bench::finish(table, options, failures,
                       "speed: the client's time over the device layer's for the same work, per "
                       "round (100% = as fast); x: the device layer's figure over the client's; "
                       "CPU ms: per MiB of file or recording data, per scan, per operation of 63 "
                       "slots, per synchronisation; speed med vs client without file: the median "
                       "speed against a client that keeps a copy's records in memory, neither "
                       "decoding nor writing a file");
}
