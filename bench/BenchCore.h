// Shared pieces of the end-to-end benchmarks that need no window: the options, the simulator on
// loopback, the minimal blocking client everything is compared with, CPU clocks, percentiles, the
// alternation of rounds and the printed tables.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DeviceSimulator.h"

namespace bench {

using Clock = std::chrono::steady_clock;
inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Options ------------------------------------------------------------------------------------

// The options every e2e benchmark takes; --rounds defaults to 7 (3 with --quick).
struct Options {
  int rounds = 7;
  bool quick = false;
  int latencyUs = 0;
  std::string tsvPath;  // --tsv FILE: the summary table, tab separated, for scripts/bench
};

// An option of one benchmark alone, "--name N" with N >= 0; left empty when not given.
struct ExtraOption {
  const char* name;
  const char* help;
  std::optional<int>* value;
};

// A switch of one benchmark alone, "--name" without a value; false when not given.
struct ExtraFlag {
  const char* name;
  const char* help;
  bool* value;
};

// Parses argv before QApplication exists (and chooses the offscreen platform when there is no
// screen); prints the usage and exits on --help (0) or on a mistake (2).
Options parseOptions(int argc, char** argv, const char* summary,
                     const std::vector<ExtraOption>& extras = {},
                     const std::vector<ExtraFlag>& flags = {});

// The simulator configuration both sides use: the latency switch, and no command log (a long run
// would only fill it).
sim::SimConfig simConfig(const Options& options);

// One line that says what ran where: latency, rounds, the cores allowed, the load average.
void printHeading(const std::string& what, const Options& options);

// ---- CPU ----------------------------------------------------------------------------------------

double processCpuSeconds();  // all threads of the process, dead ones included
double threadCpuSeconds();   // the calling thread

// ---- Memory -------------------------------------------------------------------------------------

// The process's resident set now and its high-water mark, in KiB (VmRSS, VmHWM); -1 when unknown.
struct ResidentMemory {
  long currentKib = -1;
  long peakKib = -1;
};
ResidentMemory residentMemory();
// Lowers the high-water mark to the present resident set (Linux: "5" to /proc/self/clear_refs),
// so that the next peak belongs to what runs from now on; false where that is not possible.
bool resetPeakMemory();

// ---- The simulator ------------------------------------------------------------------------------

// A simulator on 127.0.0.1 whose thread is known, so that its CPU can be told apart from the
// program's, and which can note when commands arrive.
class LoopbackSimulator {
 public:
  explicit LoopbackSimulator(const sim::SimConfig& config);
  ~LoopbackSimulator() { device_.stop(); }  // before the listener's state goes
  LoopbackSimulator(const LoopbackSimulator&) = delete;
  LoopbackSimulator& operator=(const LoopbackSimulator&) = delete;
  bool start();  // a free port
  sim::DeviceSimulator& device() { return device_; }
  std::uint16_t port() const { return device_.port(); }
  double cpuSeconds() const;  // of its thread; 0 when the thread could not be found

  // From now on, notes the arrival time of every command whose first byte passes keep.
  void recordArrivals(std::function<bool(std::uint8_t)> keep);
  std::vector<Clock::time_point> takeArrivals();

 private:
  sim::DeviceSimulator device_;
  pid_t tid_ = 0;
  std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
};

// CPU of the program's threads: the whole process but the simulators' threads.
class CpuMeter {
 public:
  explicit CpuMeter(std::vector<const LoopbackSimulator*> simulators)
      : simulators_(std::move(simulators)) {}
  double programSeconds() const;

 private:
  std::vector<const LoopbackSimulator*> simulators_;
};

// ---- The minimal client -------------------------------------------------------------------------

// A minimal blocking TCP client on loopback: one thread, plain sockets, buffered reads. The
// yardstick the program is compared with. A read that waits 5 s for the device fails.
class BlockingClient {
 public:
  explicit BlockingClient(std::uint16_t port);
  ~BlockingClient();
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  bool ok() const { return fd_ >= 0 && !failed_; }
  bool send(const std::uint8_t* data, std::size_t size);
  // The next frame's payload, valid until the next read; empty when the link failed.
  std::span<const std::uint8_t> readFrame();
  // A frame that has already arrived, without waiting; empty when there is none (or ok() is
  // false).
  std::span<const std::uint8_t> takeArrivedFrame();

 private:
  std::span<const std::uint8_t> frame(bool wait);
  bool fill(bool wait);

  int fd_ = -1;
  bool failed_ = false;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// ---- Figures ------------------------------------------------------------------------------------

struct Percentiles {
  double median = 0, p90 = 0, p99 = 0;
};
Percentiles percentiles(std::vector<double> values);  // nearest rank; zeros when empty

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread spread(std::vector<double> values);

// What one side (the program in one setting, or the client) did over all rounds.
struct SideFigures {
  std::vector<double> exchangeSeconds;  // one per exchange: block, command or scan
  std::vector<double> roundSeconds;     // the time of each round's work, the same for every side
  double cpuSeconds = 0;                // over all rounds
};

// Per round, the client's time over the program's for the same work: 1 means as fast.
Spread speedRatio(const SideFigures& program, const SideFigures& client);

// The exchanges as the device sees them: from one command's arrival to the next one's.
void addRoundTrips(const std::vector<Clock::time_point>& arrivals, std::vector<double>& out);

// Runs the sides in turn, round after round (program, client, program, client …), so that a
// change in the machine's load hits them alike. A side returns false when its run failed (wrong
// bytes, a time-out); the rounds stop there. Returns whether every run passed.
bool alternateRounds(int rounds, const std::vector<std::function<bool()>>& sides);

// A run at a latency must show it: the client's median time for a piece of work (an exchange, a
// round) that waits for `delays` answers in a row is at least that many latencies. Adds a failure
// otherwise.
void checkLatency(const Options& options, double clientMedianSeconds, double delays,
                  std::vector<std::string>& failures);

// ---- Output -------------------------------------------------------------------------------------

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string percent(double fraction);      // "97.3%"
std::string microseconds(double seconds);  // "12.3"
std::string times(double a, double b);     // a / b as "1.23x"; "-" when b is 0

// A table printed with aligned columns: figures to the right, words to the left.
class Table {
 public:
  explicit Table(std::vector<std::string> header) : header_(std::move(header)) {}
  void addRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void print() const;
  // Header and rows, tab separated; false if the file cannot be written.
  bool writeTsv(const std::string& path) const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// What the speed columns of the e2e tables mean.
inline constexpr const char* kSpeedLegend =
    "speed: the client's time over the program's for the same work, per round (100% = as fast); "
    "x: the program's figure over the client's";

// Prints the legend and the table, writes it to --tsv if asked, prints the failures; the exit
// status.
int finish(const Table& table, const Options& options, const std::vector<std::string>& failures,
           const char* legend = kSpeedLegend);

// The cells that set a side against the client: speed min, median and max, the exchange's
// median, p90 and p99 in us, then median and p99 over the client's ("median x", "p99 x"). For the
// client's own row (client null) the comparisons are "-".
std::vector<std::string> comparisonCells(const SideFigures& side, const SideFigures* client);
// The median of speedRatio(side, against) as a cell ("97.3%"); "-" before any round.
std::string medianSpeed(const SideFigures& side, const SideFigures& against);

// One kind of transfer in a table: the client's row, then the program's hidden and shown rows
// with their speed against the client. rate and perMib format a side's figures; extra, when
// given, makes one more cell at the end of each row.
void addTransferRows(Table& table, const std::string& label, const SideFigures& client,
                     const std::array<SideFigures, 2>& program,
                     const std::function<std::string(const SideFigures&)>& rate,
                     const std::function<std::string(const SideFigures&)>& perMib,
                     const Options& options, std::vector<std::string>& failures,
                     const std::function<std::string(const SideFigures&)>& extra = {});

// Each round runs, for every kind of transfer in turn, the program hidden, the client, then the
// program shown; program(kind, shown) and client(kind) return false when a run failed.
bool alternateProgramAndClient(int rounds, std::size_t kinds,
                               const std::function<bool(std::size_t, bool)>& program,
                               const std::function<bool(std::size_t)>& client);

}  // namespace bench
