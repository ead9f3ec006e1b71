/*
 * Gives the benchmarks their common ground: options, a device simulator inside this process, CPU
 * and memory figures, a blocking client and the result table. The simulator runs on a thread of
 * the same process, so its CPU time is found by thread id and subtracted from the process's total.
 * The sides under test take turns within each round, which lets round r of one be compared with
 * round r of the other. Their times end up as percentiles and ratios in table rows, and finish()
 * prints these and yields the exit status. Failed system calls are reported through return values
 * or placeholder figures, not exceptions.
 */
#include "BenchCore.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "link/Wire.h"

namespace bench {

namespace {

constexpr int kClientTimeoutS = 5;  // the program's own response time-out
constexpr std::size_t kMaxFrame = wire::kMaxPayload + wire::kFrameHeaderSize;
// 64 KiB more than the largest frame, so many small frames fit into one read and there is still
// room to complete a large one.
constexpr std::size_t kClientBuffer = 65536 + kMaxFrame;

// ---- Options
// --------------------------------------------------------------------------------------

[[noreturn]] void usage(const char* program, const char* summary,
                        const std::vector<ExtraOption>& extras, const std::vector<ExtraFlag>& flags,
                        int status) {
  // Help that was asked for goes to the standard output with status 0, while the help after a
  // wrong argument goes to the error output.
  std::FILE* out = status == 0 ? stdout : stderr;
  std::fprintf(out, "usage: %s [--rounds N] [--quick] [--latency-us N] [--tsv FILE]", program);
  for (const ExtraFlag& flag : flags) std::fprintf(out, " [--%s]", flag.name);
  for (const ExtraOption& extra : extras) std::fprintf(out, " [--%s N]", extra.name);
  std::fprintf(out,
               "\n%s\n"
               "  --rounds N       alternating rounds of program and client (default 7, 3 with "
               "--quick)\n"
               "  --quick          few rounds and small sizes: a smoke run of seconds\n"
               "  --latency-us N   both simulators send every answer N us after its command "
               "(1000: a Wi-Fi link)\n"
               "  --tsv FILE       also write the summary table there, tab separated\n",
               summary);
  for (const ExtraFlag& flag : flags) std::fprintf(out, "  --%-14s %s\n", flag.name, flag.help);
  for (const ExtraOption& extra : extras) {
    std::fprintf(out, "  --%-14s %s\n", (std::string(extra.name) + " N").c_str(), extra.help);
  }
  std::exit(status);
}

// The whole text must be a number: "", "12x", "-3" and values too large for an int are refused.
// `value` may have changed even when the result is false, as "12x" stores 12 first.
bool parseCount(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end && value >= 0;
}

std::set<pid_t> threadIds() {
  std::set<pid_t> ids;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/task"), ::closedir);
  if (!dir) return ids;
  while (const dirent* entry = ::readdir(dir.get())) {
    // The entries "." and ".." convert to 0 and are dropped by the test below.
    const pid_t id = static_cast<pid_t>(std::atol(entry->d_name));
    if (id > 0) ids.insert(id);
  }
  return ids;
}

std::string threadName(pid_t tid) {
  // A thread that has ended in the meantime has no such file, and its name comes out empty.
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The CPU-time clock of another thread of this process (what pthread_getcpuclockid builds from a
// thread id: per-thread, scheduler time).
clockid_t threadClock(pid_t tid) { return (~static_cast<clockid_t>(tid) << 3) | 6; }

double clockSeconds(clockid_t clock) {
  timespec t{};
  // A clock that cannot be read, such as that of a thread that has ended, counts as 0 seconds.
  if (::clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(cpu);
  }
  return list;
}

// Takes values in ascending order and returns one of them without interpolating. Of 7 values, q =
// 0.5 gives rank 3.5, rounded up to the 4th, and q = 0.9 gives 6.3, hence the 7th. The clamp keeps
// rank 0 from reaching before the first value.
double nearestRank(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

Options parseOptions(int argc, char** argv, const char* summary,
                     const std::vector<ExtraOption>& extras, const std::vector<ExtraFlag>& flags) {
  Options options;
  // Kept apart from the options until the loop ends, so that an explicit --rounds wins over
  // --quick in whichever order they stand.
  std::optional<int> rounds;
  const char* program = argc > 0 ? argv[0] : "e2e";
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::optional<std::string> value;
    // Splits "--rounds=5" into name and value. Without an equals sign the value is taken from the
    // next argument.
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Moves i past the argument it consumes, so it may be called just once per option.
    auto takeValue = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 >= argc) usage(program, summary, extras, flags, 2);
      return argv[++i];
    };
    auto takeCount = [&]() {
      int n = 0;
      if (!parseCount(takeValue(), n)) usage(program, summary, extras, flags, 2);
      return n;
    };
    if (name == "--help" || name == "-h") usage(program, summary, extras, flags, 0);
    // A switch with a value attached, such as "--quick=1", does not match here and falls through
    // to the usage message.
    if (name == "--quick" && !value) {
      options.quick = true;
    } else if (name == "--rounds") {
      rounds = takeCount();
    } else if (name == "--latency-us") {
      options.latencyUs = takeCount();
    } else if (name == "--tsv") {
      options.tsvPath = takeValue();
    } else if (const auto flag = std::find_if(
                   flags.begin(), flags.end(),
                   [&](const ExtraFlag& f) { return name == std::string("--") + f.name; });
               flag != flags.end() && !value) {
      *flag->value = true;
    } else {
      // The last resort: a name that is no extra option either is an error.
      const auto extra = std::find_if(extras.begin(), extras.end(), [&](const ExtraOption& e) {
        return name == std::string("--") + e.name;
      });
      if (extra == extras.end()) usage(program, summary, extras, flags, 2);
      *extra->value = takeCount();
    }
  }
  options.rounds = rounds.value_or(options.quick ? 3 : 7);
  if (options.rounds < 1) usage(program, summary, extras, flags, 2);
  // Without a screen the window still paints, offscreen.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
      !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
    // Must be set before the application object is built, because Qt picks its platform plugin
    // then. Callers therefore parse the options first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  return options;
}

sim::SimConfig simConfig(const Options& options) {
  sim::SimConfig config;
  config.latencyUs = options.latencyUs;
  config.commandLogLimit = 0;
  return config;
}

void printHeading(const std::string& what, const Options& options) {
  // Stays 0 in the heading if the file cannot be read. Otherwise it is the first figure there, the
  // average over one minute.
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  std::printf("%s\nlatency %d us, %d alternating rounds, cores %s, load average %.2f%s\n",
              what.c_str(), options.latencyUs, options.rounds, allowedCores().c_str(), load,
              options.quick ? ", quick" : "");
}

// ---- CPU ----------------------------------------------------------------------------------------

double processCpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double threadCpuSeconds() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// ---- Memory -------------------------------------------------------------------------------------

ResidentMemory residentMemory() {
  ResidentMemory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    long* field = line.starts_with("VmRSS:")   ? &memory.currentKib
                  : line.starts_with("VmHWM:") ? &memory.peakKib
                                               : nullptr;
    // The number follows the colon after some blanks, which atol skips, and it stops at the unit.
    // A field whose line is missing keeps its initial value.
    if (field) *field = std::atol(line.c_str() + line.find(':') + 1);
  }
  return memory;
}

bool resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  // Writing 5 asks Linux to set the peak mark back to the present resident set. The flush makes
  // the write happen now, so that a refusal shows in the stream's state.
  clear << "5";
  clear.flush();
  if (!clear) return false;
  // A kernel that ignores the request leaves the old mark standing above the present set.
  const ResidentMemory memory = residentMemory();
  // Leaves room for the memory that the process touches between the reset and this reading.
  constexpr long kSlackKib = 1024;
  return memory.peakKib >= 0 && memory.peakKib - memory.currentKib < kSlackKib;
}

// ---- The simulator ------------------------------------------------------------------------------

LoopbackSimulator::LoopbackSimulator(const sim::SimConfig& config) : device_(config) {}

bool LoopbackSimulator::start() {
  // Has to be taken before the device starts, as its thread is found by comparing the two lists.
  const std::set<pid_t> before = threadIds();
  if (!device_.start(0)) return false;
  // Its thread is the one that was not there before; should another thread have started at the
  // same moment, the simulator's is the one named like its creator.
  std::vector<pid_t> fresh;
  for (const pid_t id : threadIds()) {
    if (!before.contains(id)) fresh.push_back(id);
  }
  const std::string creator = threadName(static_cast<pid_t>(::gettid()));
  for (const pid_t id : fresh) {
    // A single new thread is taken without looking at its name. If none fits, start() still
    // succeeds, and cpuSeconds() gives 0 as long as tid_ is not positive.
    if (fresh.size() == 1 || threadName(id) == creator) {
      tid_ = id;
      break;
    }
  }
  return true;
}

double LoopbackSimulator::cpuSeconds() const {
  return tid_ > 0 ? clockSeconds(threadClock(tid_)) : 0;
}

void LoopbackSimulator::recordArrivals(std::function<bool(std::uint8_t)> keep) {
  device_.setCommandListener([this, keep = std::move(keep)](const std::vector<std::uint8_t>& c) {
    if (c.empty() || !keep(c[0])) return;
    // Taken before the lock, so that waiting for takeArrivals() does not shift the recorded time.
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    arrivals_.push_back(now);
  });
}

// Hands over the arrivals and leaves an empty list in one locked step, so each arrival is returned
// once and the next call starts a new series.
std::vector<Clock::time_point> LoopbackSimulator::takeArrivals() {
  std::lock_guard lock(mutex_);
  std::vector<Clock::time_point> taken;
  taken.swap(arrivals_);
  return taken;
}

double CpuMeter::programSeconds() const {
  // Covers every thread of the process but the simulators', so a client running here counts as
  // well. With 2.0 s for the process and 0.5 s for its simulator, 1.5 s remain. The figure is a
  // running total, so a measurement is the difference of two readings.
  double seconds = processCpuSeconds();
  for (const LoopbackSimulator* simulator : simulators_) seconds -= simulator->cpuSeconds();
  return seconds;
}

// ---- The minimal client -------------------------------------------------------------------------

BlockingClient::BlockingClient(std::uint16_t port) : buffer_(kClientBuffer) {
  // A failed socket or connect leaves fd_ at -1 rather than throwing, so callers have to test the
  // client before relying on it.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Sends small commands at once. Otherwise the kernel might hold one back until earlier data is
  // acknowledged, and that delay would enter the measured times.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Makes a waiting recv give up with EAGAIN, which fill() treats as a failed link, so a silent
  // device cannot hang the benchmark.
  const timeval timeout{kClientTimeoutS, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

BlockingClient::~BlockingClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool BlockingClient::send(const std::uint8_t* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size && ok()) {
    // The kernel may take part of the data, so the loop sends the rest. MSG_NOSIGNAL turns a
    // closed connection into an error instead of a signal that would end the process.
    const ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  return ok();
}

// The returned span points into the receive buffer and holds until the next read of either kind,
// which may move or overwrite those bytes.
std::span<const std::uint8_t> BlockingClient::readFrame() { return frame(true); }
std::span<const std::uint8_t> BlockingClient::takeArrivedFrame() { return frame(false); }

std::span<const std::uint8_t> BlockingClient::frame(bool wait) {
  while (ok()) {
    const std::size_t held = end_ - begin_;
    if (held >= wire::kFrameHeaderSize) {
      const std::uint32_t length = wire::readLe32(buffer_.data() + begin_);
      // The length counts its own header. A value out of range means that the frame boundaries are
      // lost, and since later frames could not be found again, the client fails for good.
      if (length < wire::kFrameHeaderSize + wire::kMinPayload || length > kMaxFrame) {
        failed_ = true;
        break;
      }
      if (held >= length) {
        const std::span<const std::uint8_t> payload(
            buffer_.data() + begin_ + wire::kFrameHeaderSize, length - wire::kFrameHeaderSize);
        // Just moves the start mark. The payload's bytes stay where they are until a later call
        // has to read more.
        begin_ += length;
        return payload;
      }
    }
    // An empty result has two meanings when not waiting: no complete frame has arrived yet, or the
    // link failed. ok() tells them apart.
    if (!fill(wait)) break;
  }
  return {};
}

// Reads what has arrived (waiting for it if asked) behind the bytes still held.
bool BlockingClient::fill(bool wait) {
  // With nothing held, the marks return to the front at no cost. Otherwise the unfinished frame is
  // moved when less than one full frame of space is left, that is once end_ exceeds 65536. So recv
  // is given a non-empty space, and a result of 0 can mean just a closed connection.
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (buffer_.size() - end_ < kMaxFrame) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t n =
        ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, wait ? 0 : MSG_DONTWAIT);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing yet is only a failure for a read that waits (it waited the whole time-out).
    if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // Reached when the peer closed the connection, on a real error, or when a waiting read timed
    // out.
    failed_ = true;
    return false;
  }
}

// ---- Figures ------------------------------------------------------------------------------------

Percentiles percentiles(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {nearestRank(values, 0.5), nearestRank(values, 0.9), nearestRank(values, 0.99)};
}

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), nearestRank(values, 0.5), values.back()};
}

// Pairs the rounds and divides the client's time by the program's: 0.8 s against 1.0 s is 0.8, so
// the program ran at 80% of the client's speed. Rounds without a partner are ignored, as are those
// where the program's time is 0.
Spread speedRatio(const SideFigures& program, const SideFigures& client) {
  std::vector<double> ratios;
  const std::size_t rounds = std::min(program.roundSeconds.size(), client.roundSeconds.size());
  for (std::size_t r = 0; r < rounds; ++r) {
    if (program.roundSeconds[r] > 0)
      ratios.push_back(client.roundSeconds[r] / program.roundSeconds[r]);
  }
  return spread(std::move(ratios));
}

void addRoundTrips(const std::vector<Clock::time_point>& arrivals, std::vector<double>& out) {
  // n arrivals give n - 1 intervals, and fewer than two add nothing. Calling this once per run
  // keeps the pause between runs out of the figures.
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    out.push_back(std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count());
  }
}

// Runs each side once per round instead of all rounds of one side together, so that a slow drift
// of the machine's speed touches them alike. The first failure ends everything.
bool alternateRounds(int rounds, const std::vector<std::function<bool()>>& sides) {
  for (int round = 0; round < rounds; ++round) {
    for (const auto& side : sides) {
      if (!side()) return false;
    }
  }
  return true;
}

void checkLatency(const Options& options, double clientMedianSeconds, double delays,
                  std::vector<std::string>& failures) {
  // `delays` is the number of latencies that one exchange contains. With 1000 us and one delay, a
  // median under 950 us is a failure. A latency of 0 expects 0 and so passes.
  const double expected = options.latencyUs * 1e-6 * delays;
  if (clientMedianSeconds < 0.95 * expected) {
    failures.push_back(
        format("the simulator did not delay its answers by %d us (the client's median took %.1f "
               "us, at least "
               "%.1f us expected)",
               options.latencyUs, clientMedianSeconds * 1e6, expected * 1e6));
  }
}

// ---- Output -------------------------------------------------------------------------------------

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  // The first pass, which measures the length, uses up the argument list, so the second needs its
  // own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  // A formatting error gives a negative length and ends as an empty string. The extra byte passed
  // below is for the terminator, for which std::string keeps room.
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  std::vsnprintf(text.data(), text.size() + 1, pattern, again);
  va_end(again);
  return text;
}

std::string percent(double fraction) { return format("%.1f%%", fraction * 100); }

namespace {

// Figures ("12.5", "97.3%", "1.02x", "-") line up on the right, words on the left.
bool isFigure(const std::string& cell) {
  if (cell.empty() || cell == "-") return true;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const char ch = cell[i];
    if (ch >= '0' && ch <= '9') {
      ++digits;
    } else if (!(ch == '.' || (ch == '-' && i == 0) ||
                 ((ch == '%' || ch == 'x') && i + 1 == cell.size()))) {
      return false;
    }
  }
  // A cell of signs alone, such as ".", is a word. A minus counts just in front, and % or x just
  // at the end.
  return digits > 0;
}

}  // namespace

void Table::print() const {
  // Two passes: all cells are measured before the first line is printed. One word among a column's
  // data cells turns the whole column to the left, while the header has no say in that. Cells
  // beyond the header's length are not printed.
  std::vector<std::size_t> widths(header_.size(), 0);
  std::vector<bool> left(header_.size(), false);
  auto measure = [&](const std::vector<std::string>& cells, bool data) {
    for (std::size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], cells[c].size());
      if (data && !isFigure(cells[c])) left[c] = true;
    }
  };
  measure(header_, false);
  for (const auto& row : rows_) measure(row, true);
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      // A row shorter than the header is filled up with empty cells.
      const std::string cell = c < cells.size() ? cells[c] : "";
      const std::string pad(widths[c] - std::min(widths[c], cell.size()), ' ');
      text += (c == 0 ? "" : "  ") + (left[c] ? cell + pad : pad + cell);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("%s\n", text.c_str());
  };
  line(header_);
  for (const auto& row : rows_) line(row);
}

bool Table::writeTsv(const std::string& path) const {
  std::ofstream out(path);
  // Cells are written as they are, without padding or quoting, so they must not contain tabs or
  // line breaks.
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) out << (c ? "\t" : "") << cells[c];
    out << '\n';
  };
  line(header_);
  for (const auto& row : rows_) line(row);
  return static_cast<bool>(out);
}

// Returns the process's exit status: 1 if there was any failure or the TSV file could not be
// written, else 0. The table is printed in either case, so the figures of a failed run can still
// be read.
int finish(const Table& table, const Options& options, const std::vector<std::string>& failures,
           const char* legend) {
  std::printf("%s\n", legend);
  table.print();
  for (const std::string& failure : failures) std::printf("FAILED: %s\n", failure.c_str());
  if (!options.tsvPath.empty() && !table.writeTsv(options.tsvPath)) {
    std::printf("FAILED: cannot write %s\n", options.tsvPath.c_str());
    return 1;
  }
  std::fflush(stdout);
  return failures.empty() ? 0 : 1;
}

std::string microseconds(double seconds) { return format("%.1f", seconds * 1e6); }

// A ratio to 0 has no meaning and prints as a dash. Otherwise 3 against 2 gives "1.50x".
std::string times(double a, double b) { return b > 0 ? format("%.2fx", a / b) : "-"; }

std::vector<std::string> comparisonCells(const SideFigures& side, const SideFigures* client) {
  const Percentiles p = percentiles(side.exchangeSeconds);
  // The order is fixed: speed as minimum, median and maximum, then the three percentiles, then the
  // median and p99 relative to the client. Without a client to compare with, the relative cells
  // stay dashes. A table's header has to follow this order.
  std::vector<std::string> cells{
      "-", "-", "-", microseconds(p.median), microseconds(p.p90), microseconds(p.p99), "-", "-"};
  if (client) {
    const Spread speed = speedRatio(side, *client);
    const Percentiles c = percentiles(client->exchangeSeconds);
    cells[0] = percent(speed.min);
    cells[1] = percent(speed.median);
    cells[2] = percent(speed.max);
    // These divide the side's time by the client's, the other way round from the speeds: a side
    // that takes twice as long shows 2.00x here, but about 50% there.
    cells[6] = times(p.median, c.median);
    cells[7] = times(p.p99, c.p99);
  }
  return cells;
}

std::string medianSpeed(const SideFigures& side, const SideFigures& against) {
  if (side.roundSeconds.empty() || against.roundSeconds.empty()) return "-";
  return percent(speedRatio(side, against).median);
}

void addTransferRows(Table& table, const std::string& label, const SideFigures& client,
                     const std::array<SideFigures, 2>& program,
                     const std::function<std::string(const SideFigures&)>& rate,
                     const std::function<std::string(const SideFigures&)>& perMib,
                     const Options& options, std::vector<std::string>& failures,
                     const std::function<std::string(const SideFigures&)>& extra) {
  if (!client.exchangeSeconds.empty()) {
    // The client's exchanges are the ones checked, each expected to contain one delay.
    checkLatency(options, percentiles(client.exchangeSeconds).median, 1, failures);
  }
  auto row = [&](const std::string& side, const SideFigures& figures, const SideFigures* against) {
    // Each row has the label, the side, the rate, eight comparison cells and the cost per MiB, so
    // 12 cells, or 13 with `extra`. The table's header must have the same columns.
    std::vector<std::string> cells{label, side, rate(figures)};
    for (std::string& cell : comparisonCells(figures, against)) cells.push_back(std::move(cell));
    cells.push_back(perMib(figures));
    if (extra) cells.push_back(extra(figures));
    table.addRow(std::move(cells));
  };
  row("minimal client", client, nullptr);
  // Index 0 holds the figures of the hidden window and index 1 those of the shown one.
  row("program, hidden", program[0], &client);
  row("program, shown", program[1], &client);
}

bool alternateProgramAndClient(int rounds, std::size_t kinds,
                               const std::function<bool(std::size_t, bool)>& program,
                               const std::function<bool(std::size_t)>& client) {
  std::vector<std::function<bool()>> sides;
  for (std::size_t k = 0; k < kinds; ++k) {
    // For each kind the client runs between the hidden and the shown program, so it is next to
    // both in time. Two kinds make six calls per round. k is captured by value because it changes
    // with the loop, while the references hold as the calls finish before this function returns.
    sides.push_back([&, k] { return program(k, false); });
    sides.push_back([&, k] { return client(k); });
    sides.push_back([&, k] { return program(k, true); });
  }
  return alternateRounds(rounds, sides);
}

}  // namespace bench
