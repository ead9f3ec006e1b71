// Recording copies, end to end: the Recorder page's "Copy File" against the simulator, decoded to
// .WAV and raw to .HEX, with the window hidden and shown, compared with a minimal blocking client
// doing the same exchange with a simulator of its own and saving the same file, and with one that
// only keeps the records in memory. With --memory it measures instead how far the process's
// resident memory rises while one large recording is copied.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioEncoder.h"
#include "BenchClients.h"
#include "BenchSupport.h"
#include "Recordings.h"
#include "link/Wire.h"
#include "window/Main_eng.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::kMiB;
using bench::kWavHeaderBytes;
using bench::secondsSince;

constexpr int kRow = 0;  // the recording's row in the list, and so in the file name
constexpr std::uint8_t kSpeedFlags = 0x00;    // one block a record, rate code 0: 24-bit samples
constexpr std::uint8_t kMemoryFlags = 0x40;   // one block a record, rate code 1: 32-bit samples
constexpr std::size_t kMemoryFrameBytes = 8;  // two 32-bit samples
constexpr int kSettleMs = 300;                // lets the page finish what the list started
constexpr const char* kLoaded = "File loaded successfully!";

// One way of copying the same recording. The suffix must match what the window appends for that
// state of CB_Deco, because the output is looked up by name.
struct Treatment {
  const char* label;
  bool decode;  // CB_Deco
  const char* suffix;
};
// The position is the index t of all the figures and the order of the table's blocks.
constexpr std::array<Treatment, 2> kTreatments{{{"WAV", true, ".WAV"}, {"HEX", false, ".HEX"}}};

// Rebuilds the name that the window gives its copy, for example File0.WAV for row 0 when decoding.
// If the two differ, the checks look for a file that was never written.
QString outputPath(const QTemporaryDir& dir, const Treatment& treatment) {
  return dir.filePath(QStringLiteral("File%1%2").arg(kRow).arg(QLatin1String(treatment.suffix)));
}

// The client's file, beside the program's: the same folder, the same file system.
QString clientOutputPath(const QTemporaryDir& dir, const Treatment& treatment) {
  // A name of its own, such as ClientFile0.WAV, keeps both files in place for the byte comparison.
  return dir.filePath(
      QStringLiteral("ClientFile%1%2").arg(kRow).arg(QLatin1String(treatment.suffix)));
}

// Bytes a raw copy stores unchanged: their values do not matter, only that they are not uniform.
Bytes pseudoRandomBytes(std::size_t size) {
  // The vector starts as zeros and is filled in steps of 8 bytes, so a remainder stays zero: of 20
  // bytes the last 4 are not touched.
  Bytes bytes(size);
  // The start value must not be zero, because shifts and exclusive-ors would then yield zeros for
  // ever. Being fixed, it gives the same bytes in each run.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    wire::writeLe32(&bytes[i], static_cast<std::uint32_t>(state));
    wire::writeLe32(&bytes[i + 4], static_cast<std::uint32_t>(state >> 32));
  }
  return bytes;
}

// Lists the recordings and selects the copy's row on a page that copies into `folder`.
std::string prepareRecorderPage(bench::ProgramOnLoopback& program, const QString& folder) {
  // Returns an empty string on success and otherwise the reason. The window must already be able
  // to reach its device, since the list is loaded from there.
  TFMain& form = program.form();
  form.setTabIndex(kRecorderTab);
  form.showRecorderFolder(folder);
  // Cleared before the click because exactly one message is expected after it.
  program.prompts().infos.clear();
  form.B_ListClick();
  // The row count is tested too, as a list can load successfully and still be too short to hold
  // kRow.
  if (program.prompts().infos != std::vector<std::string>{"List loaded successfully!"} ||
      form.SG_Files->rowCount() < kRow + 1) {
    return "the program did not load the list of recordings";
  }
  // B_FilesClick is given no row, so the copies depend on this selection staying in place.
  form.SG_Files->setCurrentCell(kRow, 0);
  return {};
}

// ---- Copy speed ---------------------------------------------------------------------------------

int runSpeed(const bench::Options& options, int sizeMib, char** argv) {
  // Gives Qt the program name only. The variable must live as long as the QApplication, which
  // refers to it.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  const std::size_t records = static_cast<std::size_t>(sizeMib) * bench::kRecordsPerMiB;
  // The recording has to fill exactly this many records, since the rate below divides that number
  // by the time. Not each count can be reached by whole audio frames, hence the optional.
  const std::optional<sim::EncodedAudio> audio = bench::audioOfRecords(records, kSpeedFlags);
  if (!audio) {
    std::printf("FAILED: no frame count encodes to %zu data records\n", records);
    return 1;
  }
  // The samples of the two channels are stored together, so half their number is the number of
  // frames: 819200 samples are 409600 frames, or 10 s.
  const double seconds = static_cast<double>(audio->samples.size() / 2) / 40960.0;
  bench::printHeading(
      bench::format("e2e_recorder: copy of a %d MiB audio recording (%zu data records, flags "
                    "0x%02X: %.1f s of 24-bit stereo at 40960 Hz, %.2f MiB as WAV)",
                    sizeMib, records, kSpeedFlags, seconds,
                    static_cast<double>(kWavHeaderBytes + audio->wav.size()) / kMiB),
      options);
  std::printf(
      "the client does the program's job: it decodes (WAV) and saves its file beside the "
      "program's through a temporary file, flushed to the disk (fdatasync) and renamed; its file "
      "must equal the program's byte for byte. The program's time also covers updating the page. "
      "A second client only keeps the records' bytes in memory (no decoding, no file)\n"
      "record round trip: from one request's arrival at the simulator to the next one's; CPU per "
      "MiB of recording data\n");

  sim::SimConfig config = bench::simConfig(options);
  // A single recording, so it stands in row 0, the row that kRow names for both sides.
  config.recordings = {sim::makeAudioRecording("Messung_01", kSpeedFlags, *audio)};
  bench::ProgramOnLoopback program(config);
  bench::LoopbackSimulator clientSim(config);
  // Releases the configuration's recording once it has served its purpose. This has to stay below
  // both constructors, which need it.
  config.recordings.clear();
  const std::unique_ptr<bench::BlockingClient> connected =
      bench::startSidesAndClient(program, clientSim);
  if (!connected) return 1;
  bench::BlockingClient& client = *connected;
  QTemporaryDir dir;
  if (!dir.isValid()) {
    std::printf("FAILED: no temporary folder for the copies\n");
    return 1;
  }
  // The list is loaded and the row selected once, before the measured rounds; the copies then
  // repeat on the same selection.
  const std::string why = prepareRecorderPage(program, dir.path());
  if (!why.empty()) {
    std::printf("FAILED: %s\n", why.c_str());
    return 1;
  }
  program.simulator().recordArrivals(bench::isCopyRequest);
  clientSim.recordArrivals(bench::isCopyRequest);
  TFMain& form = program.form();
  bench::SilentPrompts& prompts = program.prompts();
  const bench::CpuMeter cpu({&program.simulator(), &clientSim});
  // Refers into audio, which lives until this function returns. It is the reference for the raw
  // file and for the bytes the second client receives.
  const Bytes& data = audio->data;
  std::vector<std::string> failures;

  // [treatment][0 hidden, 1 shown] for the program; [treatment] for the client.
  std::array<std::array<bench::SideFigures, 2>, kTreatments.size()> programFig;
  std::array<bench::SideFigures, kTreatments.size()> clientFig;
  std::array<bench::SideFigures, kTreatments.size()> clientWithoutFileFig;

  // Switches page, checkbox and old file into place before the clock starts, and checks the result
  // after it has stopped, so neither counts as copying time.
  auto programCopy = [&](std::size_t t, bool shown) {
    const Treatment& treatment = kTreatments[t];
    const std::string side =
        bench::format("program, %s, window %s", treatment.label, shown ? "shown" : "hidden");
    if (!program.showPage(kRecorderTab, shown)) {
      failures.push_back(side + ": the window did not reach that state");
      return false;
    }
    form.CB_Deco->setChecked(treatment.decode);
    const QString path = outputPath(dir, treatment);
    QFile::remove(path);  // so that only this copy's file can pass
    // Lets the page switch and the checkbox take effect now, so their events do not fall into the
    // timed copy.
    QCoreApplication::processEvents();
    prompts.infos.clear();
    // Empties the record of arrivals, or the gap since the previous copy would appear as one very
    // long round trip.
    program.simulator().takeArrivals();

    bench::SideFigures& fig = programFig[t][shown ? 1 : 0];
    const double cpu0 = cpu.programSeconds();
    const auto start = Clock::now();
    // The copy has to be complete when this returns: the time is taken and the message and file
    // are checked straight after it.
    form.B_FilesClick();
    fig.roundSeconds.push_back(secondsSince(start));
    fig.cpuSeconds += cpu.programSeconds() - cpu0;
    bench::addRoundTrips(program.simulator().takeArrivals(), fig.exchangeSeconds);

    std::string wrong;
    // Compares the whole list, so an additional message fails the copy even when the expected one
    // is there.
    if (prompts.infos != std::vector<std::string>{kLoaded}) {
      wrong =
          "the program reported \"" + (prompts.infos.empty() ? "" : prompts.infos.back()) + "\"";
    } else {
      // The decoded samples are compared from behind the WAV header, while a raw copy has no
      // header and is compared from its first byte.
      wrong = treatment.decode ? bench::checkFile(path, kWavHeaderBytes, audio->wav)
                               : bench::checkFile(path, 0, data);
    }
    if (!wrong.empty()) failures.push_back(side + ": " + wrong);
    return wrong.empty();
  };
  // Kept outside the lambda so that its memory can be reused from one run to the next.
  Bytes kept;
  // Measures two clients in turn on the same connection: first the one that saves a file, then the
  // one that only receives. The clock stops before each result is checked.
  auto clientRun = [&](std::size_t t) {
    const Treatment& treatment = kTreatments[t];
    const QString path = clientOutputPath(dir, treatment);
    QFile::remove(path);
    clientSim.takeArrivals();
    bench::SideFigures& fig = clientFig[t];
    double cpu0 = bench::threadCpuSeconds();
    auto start = Clock::now();
    std::string wrong = bench::clientCopyToFile(client, kRow, treatment.decode, path);
    fig.roundSeconds.push_back(secondsSince(start));
    fig.cpuSeconds += bench::threadCpuSeconds() - cpu0;
    bench::addRoundTrips(clientSim.takeArrivals(), fig.exchangeSeconds);
    // An empty string means that the copy itself succeeded; only then is there a file worth
    // comparing.
    if (wrong.empty()) {
      wrong = treatment.decode ? bench::checkFile(path, kWavHeaderBytes, audio->wav)
                               : bench::checkFile(path, 0, data);
    }
    // The program's hidden copy of this round ran just before.
    if (wrong.empty()) wrong = bench::compareFiles(path, outputPath(dir, treatment));
    // Returns before the second client runs, so a round that fails here adds nothing to the
    // figures without a file.
    if (!wrong.empty()) {
      failures.push_back(std::string("client, ") + treatment.label + ": " + wrong);
      return false;
    }

    // This copy ignores the treatment, as no file is made, but it is repeated for each one so that
    // its figures come from the same rounds as those it is compared with.
    bench::SideFigures& without = clientWithoutFileFig[t];
    cpu0 = bench::threadCpuSeconds();
    start = Clock::now();
    const bool done = bench::clientCopy(client, kRow, kept);
    without.roundSeconds.push_back(secondsSince(start));
    without.cpuSeconds += bench::threadCpuSeconds() - cpu0;
    // Only the whole time of this copy is used, so its arrivals are dropped.
    clientSim.takeArrivals();
    // The link is judged first: after a failed copy the received bytes may be incomplete, and
    // "wrong bytes" would be a misleading report.
    wrong = !done ? "the link failed" : (kept != data ? "wrong bytes received" : "");
    if (!wrong.empty()) {
      failures.push_back(std::string("client without file, ") + treatment.label + ": " + wrong);
    }
    return wrong.empty();
  };

  bench::alternateProgramAndClient(options.rounds, kTreatments.size(), programCopy, clientRun);

  // Size of the recording, not of the output, so the CPU figures of WAV and HEX share one divisor
  // although their files differ in size.
  const double mib = static_cast<double>(data.size()) / kMiB;
  // Records over the median time: 4000 records in 0.5 s give 8000. With no round completed the
  // cell is a dash.
  auto rate = [&](const bench::SideFigures& f) {
    const double s = bench::spread(f.roundSeconds).median;
    return s > 0 ? bench::format("%.0f", static_cast<double>(records) / s) : "-";
  };
  // The CPU time is summed over all copies: 0.6 s for 3 copies of 4 MiB gives 0.0500 per MiB.
  auto perMib = [&](const bench::SideFigures& f) {
    const double copies = static_cast<double>(f.roundSeconds.size());
    return copies > 0 ? bench::format("%.4f", f.cpuSeconds / (copies * mib)) : "-";
  };
  bench::Table table({"output", "side", "records/s", "speed min", "speed med", "speed max",
                      "record median us", "p90 us", "p99 us", "median x", "p99 x", "CPU s/MiB",
                      "speed med vs client without file"});
  for (std::size_t t = 0; t < kTreatments.size(); ++t) {
    // The last argument supplies the extra final column, which sets each side against the client
    // without a file for the same treatment.
    bench::addTransferRows(table, kTreatments[t].label, clientFig[t], programFig[t], rate, perMib,
                           options, failures, [&](const bench::SideFigures& f) {
                             return bench::medianSpeed(f, clientWithoutFileFig[t]);
                           });
  }
  // Held in a named string because finish is given a pointer into it.
  const std::string legend =
      std::string(bench::kSpeedLegend) +
      "; speed med vs client without file: the median speed against a client that keeps the "
      "records in memory, neither decoding nor writing a file";
  return bench::finish(table, options, failures, legend.c_str());
}

// ---- Peak memory --------------------------------------------------------------------------------

// What one copy did to the resident memory, handed from the measuring process to its parent.
struct MemoryResult {
  // Set only after the last check, so each early return counts as a failure.
  bool ok = false;
  long idleKib = 0;  // just before the copy, the simulator's recording included
  long peakKib = 0;  // the high-water mark during the copy
  std::uint64_t recordingBytes = 0;
  std::uint64_t outputBytes = 0;
  double seconds = 0;
  // A fixed array because the struct travels through a pipe as raw bytes: a std::string would
  // arrive as a pointer into the child's memory. Longer reasons are cut to 511 characters.
  char why[512] = {};
};

// Copies one recording of about `mib` MiB of output in a fresh window; runs in its own process so
// that nothing an earlier copy left in the allocator lowers or raises the figure.
MemoryResult measureCopy(const Treatment& treatment, std::size_t mib, const bench::Options& options,
                         char** argv) {
  MemoryResult result;
  // Stores the reason and returns the result as filled so far, with ok still false.
  auto fail = [&result](const std::string& why) {
    std::snprintf(result.why, sizeof result.why, "%s", why.c_str());
    return result;
  };
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  // The recording is made before the idle figure is taken, and only the simulator keeps it.
  sim::SimConfig config = bench::simConfig(options);
  std::size_t expectedSize = 0;
  if (treatment.decode) {
    // Chooses the frame count from the wanted output: 100 MiB at 8 bytes a frame are 13107200
    // frames, and the header comes on top. The encoded audio is local to this block, so its
    // buffers are gone before anything is measured.
    const sim::EncodedAudio audio =
        sim::encodeAudio(sim::sineSweepWithNoise(mib * kMiB / kMemoryFrameBytes,
                                                 kMemoryFlags >> wire::kFlagRateShift),
                         kMemoryFlags);
    expectedSize = kWavHeaderBytes + audio.wav.size();
    config.recordings = {sim::makeAudioRecording("Messung_02", kMemoryFlags, audio)};
  } else {
    // A raw copy writes the data unchanged, so the file is expected to be exactly as long as the
    // recording.
    sim::SimRecording raw;
    raw.name = {'R', 'a', 'w'};
    raw.data = pseudoRandomBytes(mib * kMiB);
    expectedSize = raw.data.size();
    config.recordings = {std::move(raw)};
  }
  // Must be read before the recordings are emptied below, as front() needs an element.
  result.recordingBytes = config.recordings.front().data.size();
  result.outputBytes = expectedSize;
  bench::ProgramOnLoopback program(config);
  // Frees the configuration's recording, which would otherwise add to the idle figure. It comes
  // before the trim so that this memory is given back too.
  config.recordings = {};
  // Making the recording left freed memory in the allocator that the copy would reuse unseen:
  // give it back before the idle figure.
  ::malloc_trim(0);

  std::string why;
  if (!program.start(&why)) return fail(why);
  QTemporaryDir dir;
  if (!dir.isValid()) return fail("no temporary folder for the copy");
  why = prepareRecorderPage(program, dir.path());
  if (!why.empty()) return fail(why);
  TFMain& form = program.form();
  form.CB_Deco->setChecked(treatment.decode);
  // The condition never holds, so this waits for the full 300 ms.
  bench::waitFor([] { return false; }, kSettleMs);
  // Removes the message from loading the list, since only the copy's own message may be present
  // afterwards.
  program.prompts().infos.clear();

  // The mark is reset directly after the idle reading, so the later peak belongs to the copy and
  // not to the preparation. A negative reading means that there is no usable figure.
  result.idleKib = bench::residentMemory().currentKib;
  if (result.idleKib < 0 || !bench::resetPeakMemory()) {
    return fail("the high-water mark of the resident memory cannot be reset here");
  }
  const auto start = Clock::now();
  form.B_FilesClick();
  result.seconds = secondsSince(start);
  // Read before the checks below, whose own allocations could otherwise raise the peak.
  result.peakKib = bench::residentMemory().peakKib;

  const std::vector<std::string>& infos = program.prompts().infos;
  if (infos != std::vector<std::string>{kLoaded}) {
    return fail("the program reported \"" + (infos.empty() ? "" : infos.back()) + "\"");
  }
  // Confirms by its size that the whole output was written. For a missing file the message shows
  // -1 bytes.
  const QFileInfo file(outputPath(dir, treatment));
  if (!file.exists() || static_cast<std::size_t>(file.size()) != expectedSize) {
    return fail(
        bench::format("%s holds %lld bytes, %zu expected", file.filePath().toStdString().c_str(),
                      static_cast<long long>(file.exists() ? file.size() : -1), expectedSize));
  }
  result.ok = true;
  return result;
}

// Runs measureCopy in a child process and collects its result.
MemoryResult measureInChild(const Treatment& treatment, std::size_t mib,
                            const bench::Options& options, char** argv) {
  // Forks, lets the child measure and send its MemoryResult through a pipe, and reads it here.
  // Each failure comes back as a result with ok false and a reason, so the caller has one case to
  // handle.
  MemoryResult result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    std::snprintf(result.why, sizeof result.why, "no pipe: %s", std::strerror(errno));
    return result;
  }
  // Empties the output buffer before the fork; otherwise the child would inherit pending text and
  // could print it a second time.
  std::fflush(stdout);
  const pid_t child = ::fork();
  // The child must not leave this branch, or it would go on with the parent's loop. It ends with
  // _exit, which skips the exit handlers and buffers inherited from the parent.
  if (child == 0) {
    ::close(pipeFds[0]);
    // The window and the temporary folder are local to measureCopy, so they are already cleaned up
    // when _exit runs.
    const MemoryResult measured = measureCopy(treatment, mib, options, argv);
    // The struct is far smaller than the 4096 bytes that Linux writes to a pipe in one piece, so a
    // single call is enough. A failed write shows in the exit status.
    const bool sent =
        ::write(pipeFds[1], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
    ::close(pipeFds[1]);
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipeFds[1]);
  // The parent's write end was closed just above. While it stayed open, read could not report the
  // end of the data, and a child that died without writing would leave the loop below waiting for
  // ever.
  std::size_t got = 0;
  if (child > 0) {
    // Fills the struct in place. Both processes run the same program, so its layout is the same on
    // both sides.
    auto* bytes = reinterpret_cast<char*>(&result);
    while (got < sizeof result) {
      const ssize_t n = ::read(pipeFds[0], bytes + got, sizeof result - got);
      // A signal interrupted the call before any data came, so it is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      // Zero means that the child has closed its end, a negative value a real error; the byte
      // count decides below whether the result is complete.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // The child is waited for even when its result is complete, so that it does not remain as a
    // zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Part of a struct is worthless, so it is replaced by a fresh one before the reason is
    // written. This covers a child that crashed while copying.
    if (got != sizeof result) {
      result = MemoryResult();
      std::snprintf(result.why, sizeof result.why,
                    "the measuring process ended without a result (wait status %d)", status);
    }
  } else {
    std::snprintf(result.why, sizeof result.why, "no child process: %s", std::strerror(errno));
  }
  ::close(pipeFds[0]);
  return result;
}

// Creates no QApplication of its own: each child builds one after the fork, so no Qt state is
// carried over from here.
int runMemory(const bench::Options& options, int sizeMib, char** argv) {
  bench::printHeading(
      bench::format("e2e_recorder --memory: peak resident memory of copies of about %d MiB of "
                    "output (HEX: a %d MiB recording; WAV: audio at rate code 1, 32-bit samples)",
                    sizeMib, sizeMib),
      options);
  std::printf(
      "each copy runs in a fresh process, window hidden; the idle figure is taken just before "
      "the copy and includes the simulator's own copy of the recording (it lives in the same "
      "process), so the rise is the program's alone; what making the recording freed is given "
      "back to the system first (malloc_trim)\n");

  // Expects KiB, the unit of the resident figures, so byte counts are divided by 1024 before they
  // are passed in.
  const auto toMib = [](double kib) { return bench::format("%.1f", kib / 1024.0); };
  bench::Table table({"output", "recording MiB", "output MiB", "idle RSS MiB", "peak RSS MiB",
                      "rise MiB", "rise / output", "copy s"});
  std::vector<std::string> failures;
  for (const Treatment& treatment : kTreatments) {
    const MemoryResult r =
        measureInChild(treatment, static_cast<std::size_t>(sizeMib), options, argv);
    // A failed copy gets no row, but the other treatment is still measured.
    if (!r.ok) {
      failures.push_back(std::string(treatment.label) + ": " + r.why);
      continue;
    }
    // With 150000 KiB idle and a peak of 260000 the rise is 110000 KiB, shown as 107.4 MiB; for an
    // output of 100 MiB the ratio is 1.07x.
    const double riseKib = static_cast<double>(r.peakKib - r.idleKib);
    table.addRow({treatment.label, toMib(static_cast<double>(r.recordingBytes) / 1024.0),
                  toMib(static_cast<double>(r.outputBytes) / 1024.0),
                  toMib(static_cast<double>(r.idleKib)), toMib(static_cast<double>(r.peakKib)),
                  toMib(riseKib),
                  bench::format("%.2fx", riseKib * 1024.0 / static_cast<double>(r.outputBytes)),
                  bench::format("%.2f", r.seconds)});
  }
  return bench::finish(table, options, failures,
                       "rise: peak resident set during the copy less the idle figure; rise / "
                       "output: that over the output file's size (goal: 1.3x at most)");
}

}  // namespace

// Chooses between two separate measurements, each of which creates its own QApplication, runMemory
// only within its children. For that reason none may be created here.
int main(int argc, char** argv) {
  std::optional<int> sizeOption;
  std::optional<int> memoryOption;
  bool memory = false;
  const bench::Options options = bench::parseOptions(
      argc, argv,
      "Recording copies (decoded to WAV and raw to HEX) through the window, hidden and shown,\n"
      "against a minimal client; with --memory the peak resident memory of large copies instead.",
      {{"size-mib", "recording size for the speed runs (default 4, 1 with --quick)", &sizeOption},
       {"memory-mib", "output size of the --memory copies (default 100, 16 with --quick)",
        &memoryOption}},
      {{"memory", "measure the peak resident memory of copies instead of their speed", &memory}});
  // Each mode reads only its own size option: --size-mib has no effect together with --memory, nor
  // --memory-mib without it. Sizes below 1 are raised to 1 in both.
  if (memory) {
    return runMemory(options, std::max(1, memoryOption.value_or(options.quick ? 16 : 100)), argv);
  }
  return runSpeed(options, std::max(1, sizeOption.value_or(options.quick ? 1 : 4)), argv);
}
