// Soak run: the program's window against a simulator on loopback whose faults a seeded random
// schedule switches for N minutes, while the window synchronises (clicked, and by itself after
// every reconnection) and uploads generated software files. At the end every fault goes off and
// one normal synchronisation must succeed; meanwhile a watchdog thread aborts the process when
// the window thread stops turning its event loop, and samples the resident memory, which must
// not grow beyond a small bound after the warm-up. Exit 0 only when every check holds.
//
// The seed fixes the order of the faults and actions and the pauses between them; the
// interleaving with the link's own timing still differs from run to run.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "device/DeviceSession.h"
#include "link/Wire.h"
#include "window/Main_eng.h"

namespace {

using bench::Clock;
using Seconds = std::chrono::duration<double>;

constexpr double kWarmupS = 30;              // resident memory is compared with its value here
constexpr double kSampleEveryS = 3;          // then sampled this often
constexpr long kMemoryBoundKib = 16 * 1024;  // allowed growth over the warm-up value
constexpr double kStallLimitS = 30;          // an event loop that stands longer is a hang
constexpr int kHeartbeatMs = 50;             // the window thread's proof of life
// Event loops nested inside one another (a few KiB each) on a link that keeps dropping: a
// window that nests without bound ends in a stack overflow; one that does not stays far below.
constexpr std::size_t kStackLimitKib = 64;
constexpr double kOperationLimitS = 120;  // a click that has not returned by then hangs
constexpr double kOverrunLimitS = 300;    // the whole run past its end: abort
constexpr int kSettleMs = 20000;          // the link's return after the faults go off
constexpr int kFinalSyncMs = 10000;       // the final synchronisation's identification
constexpr int kMaxFileBytes = 40000;      // software files of up to ~157 blocks
const std::string kFinished = "File transfer finished successfully!";
const QString kSoftwareName = QStringLiteral("VOZORE_V09.ZQP");  // draws no version question

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return Seconds(to - from).count();
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// ---- Options ------------------------------------------------------------------------------------

struct Options {
  double minutes = 10;
  std::uint64_t seed = 0;
  bool log = false;
};

[[noreturn]] void usage(const char* program, int status) {
  std::FILE* out = status == 0 ? stdout : stderr;
  std::fprintf(out,
               "usage: %s [--minutes M] [--seed N] [--log]\n"
               "The program's window against a simulator whose faults change at random.\n"
               "  --minutes M   length of the faulty phase, may be fractional (default 10)\n"
               "  --seed N      the schedule's seed (default: a random one, printed)\n"
               "  --log         print every fault and every action as it happens\n",
               program);
  std::exit(status);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  bool seeded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(argv[0], 2);
      return argv[++i];
    };
    if (name == "--help" || name == "-h") usage(argv[0], 0);
    if (name == "--log") {
      options.log = true;
    } else if (name == "--minutes") {
      char* end = nullptr;
      const char* text = value();
      options.minutes = std::strtod(text, &end);
      if (end == text || *end != '\0' || !(options.minutes > 0) || options.minutes > 10000) {
        usage(argv[0], 2);
      }
    } else if (name == "--seed") {
      char* end = nullptr;
      const char* text = value();
      options.seed = std::strtoull(text, &end, 10);
      if (end == text || *end != '\0' || text[0] == '-') usage(argv[0], 2);
      seeded = true;
    } else {
      usage(argv[0], 2);
    }
  }
  if (!seeded) {
    std::random_device entropy;
    options.seed = (static_cast<std::uint64_t>(entropy()) << 32 | entropy()) % 1000000000000ULL;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return options;
}

// ---- A crash still names the seed ---------------------------------------------------------------

char crashText[128];
std::size_t crashLength = 0;
alignas(16) char crashStack[64 * 1024];  // a stack overflow leaves no room on the thread's own

extern "C" void onFatalSignal(int signal) {
  char digits[8];
  std::size_t n = 0;
  for (int v = signal; n < sizeof digits && (v > 0 || n == 0); v /= 10) {
    digits[n++] = static_cast<char>('0' + v % 10);
  }
  char line[sizeof crashText + sizeof digits + 2];
  std::size_t at = 0;
  std::memcpy(line, crashText, crashLength);
  at += crashLength;
  while (n > 0) line[at++] = digits[--n];
  line[at++] = '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line, at);
  ::raise(signal);  // SA_RESETHAND: the default action now ends the process
}

void reportCrashes(std::uint64_t seed) {
  const int length =
      std::snprintf(crashText, sizeof crashText, "FAILED: the process died (seed %llu) of signal ",
                    static_cast<unsigned long long>(seed));
  crashLength = static_cast<std::size_t>(std::clamp(length, 0, int(sizeof crashText) - 1));
  stack_t stack{};
  stack.ss_sp = crashStack;
  stack.ss_size = sizeof crashStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    ::sigaction(signal, &action, nullptr);
  }
}

// ---- Watchdog -----------------------------------------------------------------------------------

// A thread of its own: aborts when the window thread has not turned its event loop for
// kStallLimitS, or when the run goes far past its end; samples the resident memory meanwhile.
class Watchdog {
 public:
  Watchdog(std::uint64_t seed, Clock::time_point start, Clock::time_point end)
      : seed_(seed), start_(start), abortAt_(end + std::chrono::seconds(long(kOverrunLimitS))) {
    beat();
    thread_ = std::thread([this] { run(); });
  }
  ~Watchdog() { stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Window thread: the event loop has turned.
  void beat() { lastBeat_.store(Clock::now().time_since_epoch().count()); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // After stop(): the samples taken after the warm-up, the first one being the warm-up value.
  const std::vector<long>& samples() const { return samples_; }

 private:
  void run() {
    auto nextSample = start_ + std::chrono::milliseconds(long(kWarmupS * 1000));
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; })) {
      const auto now = Clock::now();
      const Clock::time_point last{Clock::duration{lastBeat_.load()}};
      if (secondsBetween(last, now) > kStallLimitS) {
        fail(bench::format("the window thread has not turned its event loop for %.1f s",
                           secondsBetween(last, now)));
      }
      if (now > abortAt_) {
        fail(
            bench::format("the run is still going %.0f s after its end (an operation that "
                          "never returns?)",
                          kOverrunLimitS));
      }
      if (now >= nextSample) {
        samples_.push_back(bench::residentMemory().currentKib);
        nextSample += std::chrono::milliseconds(long(kSampleEveryS * 1000));
      }
    }
  }

  [[noreturn]] void fail(const std::string& why) {
    std::printf("FAILED: watchdog: %s; aborting (seed %llu)\n", why.c_str(),
                static_cast<unsigned long long>(seed_));
    std::fflush(stdout);
    ::signal(SIGABRT, SIG_DFL);  // said already; the core, where enabled, shows the threads
    std::abort();
  }

  const std::uint64_t seed_;
  const Clock::time_point start_;
  const Clock::time_point abortAt_;
  std::atomic<Clock::rep> lastBeat_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<long> samples_;
  std::thread thread_;
};

// ---- The fault schedule -------------------------------------------------------------------------

enum Fault : std::size_t {
  kDropNext,      // the connection closes on the next command
  kDropRepeated,  // ... and on the next 1..4 commands after it, each on its new connection
  kFlapping,      // every command closes the connection, for 2..20 s
  kDropNow,       // the connection closes at once, whatever the program is doing
  kCutAnswer,     // the next answer frame ends after 1..7 bytes and the connection closes
  kSilent,        // answers are swallowed for 0.5..7 s
  kSplit,         // frames go out in pieces of 1..maxSegment bytes (1..3) for 2..20 s
  kPack,          // extra no-op records and merged frames for 2..20 s
  kBadLength,     // one frame preceded by a broken length word
  kGarbage,       // 1..12 unframed bytes before the next answer frame
  kFaultKinds
};
constexpr std::array<const char*, kFaultKinds> kFaultNames{
    "drop on next command", "repeated drops", "flapping link", "drop now",
    "answer cut off",       "silent",         "split frames",  "packed records",
    "bad length word",      "garbage"};
constexpr std::array<double, kFaultKinds> kFaultWeights{2, 1, 0.5, 1, 1, 2, 2, 2, 1, 1};
constexpr int kDropForever = 1 << 30;  // dropNextCommands while the link flaps

// Its own thread, so that faults keep coming and going while the window thread sits in a
// handler's wait. Timed faults overlap; one-shots stay armed until a command or an answer
// uses them.
class FaultSchedule {
 public:
  FaultSchedule(sim::DeviceSimulator& device, std::uint64_t seed, Clock::time_point start,
                Clock::time_point end, bool log)
      : device_(device), random_(seed), start_(start), end_(end), log_(log) {
    next_ = Clock::now() + after(uniform(0.3, 3));
    thread_ = std::thread([this] { run(); });
  }
  ~FaultSchedule() { stop(); }
  FaultSchedule(const FaultSchedule&) = delete;
  FaultSchedule& operator=(const FaultSchedule&) = delete;

  // Switches every fault off, pending one-shots included, and injects none until resume().
  void pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    allOff();
  }
  void resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    next_ = Clock::now() + after(uniform(0.3, 3));
  }

  // Ends the schedule for good, every fault off.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    allOff();
  }

  // After stop().
  const std::array<std::size_t, kFaultKinds>& injected() const { return injected_; }

 private:
  double uniform(double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(random_);
  }
  static Clock::duration after(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; })) {
      const auto now = Clock::now();
      if (now >= end_) break;
      if (paused_) continue;
      bool changed = false;
      std::function<void(sim::SimConfig&)> oneShot;
      auto expire = [&](bool& on, Clock::time_point until, const char* what) {
        if (on && now >= until) {
          on = false;
          changed = true;
          say(now, bench::format("%s off", what));
        }
      };
      expire(silent_, silentUntil_, "silent");
      expire(split_, splitUntil_, "split frames");
      expire(pack_, packUntil_, "packed records");
      expire(flapping_, flappingUntil_, "flapping link");
      if (now >= next_) {
        const std::size_t kind = pick_(random_);
        ++injected_[kind];
        const std::string detail = inject(kind, now, changed, oneShot);
        say(now, std::string(kFaultNames[kind]) + detail);
        next_ = now + after(uniform(0.3, 3));
      }
      if (changed || oneShot) apply(oneShot);
    }
    // The window's last action runs past the end: it does so on a device without faults.
    allOff();
    say(Clock::now(), "all off");
  }

  // Starts one fault; returns what to say about it beyond its name.
  std::string inject(std::size_t kind, Clock::time_point now, bool& changed,
                     std::function<void(sim::SimConfig&)>& oneShot) {
    auto timed = [&](bool& on, Clock::time_point& until, double from, double to) {
      const double s = uniform(from, to);
      on = changed = true;
      until = now + after(s);
      return bench::format(" for %.1f s", s);
    };
    switch (kind) {
      case kDropNext:
        oneShot = [](sim::SimConfig& c) { c.dropOnNextCommand = true; };
        return {};
      case kDropRepeated: {
        const int more = std::uniform_int_distribution<int>(1, 4)(random_);
        oneShot = [more](sim::SimConfig& c) {
          c.dropOnNextCommand = true;
          c.dropNextCommands = std::max(c.dropNextCommands, more);
        };
        return bench::format(" (%d more)", more);
      }
      case kFlapping:
        return timed(flapping_, flappingUntil_, 2, 20);
      case kDropNow:
        device_.dropConnection();
        return {};
      case kCutAnswer: {
        const int at = std::uniform_int_distribution<int>(1, 7)(random_);
        oneShot = [at](sim::SimConfig& c) { c.cutNextAnswerAt = at; };
        return bench::format(" after %d bytes", at);
      }
      case kSilent:
        return timed(silent_, silentUntil_, 0.5, 7);
      case kSplit:
        segment_ = std::uniform_int_distribution<std::size_t>(1, 3)(random_);
        return bench::format(" (1..%zu bytes)", segment_) + timed(split_, splitUntil_, 2, 20);
      case kPack:
        return timed(pack_, packUntil_, 2, 20);
      case kBadLength:
        oneShot = [](sim::SimConfig& c) { c.badLengthOnce = true; };
        return {};
      case kGarbage: {
        std::vector<std::uint8_t> bytes(std::uniform_int_distribution<std::size_t>(1, 12)(random_));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
        oneShot = [bytes](sim::SimConfig& c) { c.garbageOnce = bytes; };
        return bench::format(" (%zu bytes)", bytes.size());
      }
      default:
        return {};
    }
  }

  // Under mutex_.
  void allOff() {
    silent_ = split_ = pack_ = flapping_ = false;
    sim::SimConfig config = device_.config();
    config.silent = false;
    config.maxSegment = 0;
    config.packRecords = false;
    config.dropOnNextCommand = false;
    config.dropNextCommands = 0;
    config.cutNextAnswerAt = -1;
    config.badLengthOnce = false;
    config.garbageOnce.clear();
    device_.setConfig(config);
  }

  void apply(const std::function<void(sim::SimConfig&)>& oneShot) {
    // Read back first: a one-shot still pending stays armed, the device's memory stays as is.
    sim::SimConfig config = device_.config();
    config.silent = silent_;
    config.maxSegment = split_ ? segment_ : 0;
    config.packRecords = pack_;
    if (flapping_) {
      config.dropNextCommands = kDropForever;
    } else if (config.dropNextCommands > kDropForever / 2) {
      config.dropNextCommands = 0;
    }
    if (oneShot) oneShot(config);
    device_.setConfig(config);
  }

  void say(Clock::time_point now, const std::string& what) const {
    if (log_) std::printf("%8.2f  fault: %s\n", secondsBetween(start_, now), what.c_str());
  }

  sim::DeviceSimulator& device_;
  std::mt19937_64 random_;
  std::discrete_distribution<std::size_t> pick_{kFaultWeights.begin(), kFaultWeights.end()};
  const Clock::time_point start_;
  const Clock::time_point end_;
  const bool log_;
  std::array<std::size_t, kFaultKinds> injected_{};
  bool silent_ = false, split_ = false, pack_ = false, flapping_ = false;
  std::size_t segment_ = 1;
  Clock::time_point next_, silentUntil_, splitUntil_, packUntil_, flappingUntil_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool paused_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// ---- The window's side --------------------------------------------------------------------------

struct Figures {
  int syncsClicked = 0;
  int syncsClickedLinkDown = 0;
  int syncsSucceeded = 0;
  int autoSyncsStarted = 0;
  int autoSyncsSucceeded = 0;
  int syncDepth = 0;
  int deepestSync = 0;
  int uploadsStarted = 0;
  int uploadsCompleted = 0;
  int uploadsWithMessage = 0;
  int uploadsSilent = 0;  // ended without any message
  int uploadsWrongBytes = 0;
  std::map<std::string, int> messages;  // every information box, by text
  double longestStallS = 0;
  std::size_t deepestStackKib = 0;  // of the window thread, below main()
  int checkpoints = 0;
  int checkpointsFailed = 0;
  int guardRescues = 0;
  std::vector<std::string> problems;  // failed checkpoints, hangs: found on the way
};

// Sleeps in an event loop of its own, as a user's pause would: the window's timers and the
// link's answers go on.
void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool idleUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred() && Clock::now() < until) idle(20);
  return pred();
}

// What the window shows once synchronised with a device running its software.
bool showsSynchronised(const TFMain& f, const QString& identification) {
  return f.CB_WLAN->isChecked() && f.GB_Download->isEnabled() && f.B_Sync->isEnabled() &&
         f.CB_Konfiguration->isChecked() && f.EWLANDevice->text() == identification;
}

// The user's side, on the window thread: clicks Sync, uploads, pauses, and holds the
// checkpoints. Every click blocks in the window's own wait until the operation ends.
class Driver {
 public:
  Driver(bench::ProgramOnLoopback& program, Figures& figures, const QString& firmwarePath,
         const QString& identification, std::uint64_t seed, Clock::time_point start, bool log)
      : program_(program),
        form_(program.form()),
        figures_(figures),
        firmwarePath_(firmwarePath),
        identification_(identification),
        random_(seed),
        start_(start),
        log_(log) {
    // Counted around the automatic synchronisation after each connection, which otherwise runs
    // unseen inside whatever the window is doing.
    if (QObject::disconnect(form_.Timer3, &QTimer::timeout, &form_, &TFMain::Timer3Timer)) {
      autoSync_ = QObject::connect(form_.Timer3, &QTimer::timeout, &form_, [this] {
        // During another operation the window only notes the request and starts Timer3 again
        // once that has ended: counted then.
        const bool deferred = form_.operationRunning();
        if (!deferred) ++figures_.autoSyncsStarted;
        enterSync();
        form_.Timer3Timer();
        leaveSync();
        if (!deferred && probeAnswered()) ++figures_.autoSyncsSucceeded;
      });
    }
    // A click that has not returned long after any of the program's time-outs: note it, then
    // end the wait as the response time-out would.
    QObject::connect(&guard_, &QTimer::timeout, [this] {
      if (operation_.empty() || secondsBetween(operationStart_, Clock::now()) < kOperationLimitS) {
        return;
      }
      if (!operationHung_) {
        operationHung_ = true;
        figures_.problems.push_back(bench::format(
            "the %s clicked at %.1f s did not return within %.0f s", operation_.c_str(),
            secondsBetween(start_, operationStart_), kOperationLimitS));
      }
      ++figures_.guardRescues;
      form_.timeOutNow();
    });
    guard_.start(1000);
  }
  ~Driver() {
    if (autoSync_) {
      QObject::disconnect(autoSync_);
      QObject::connect(form_.Timer3, &QTimer::timeout, &form_, &TFMain::Timer3Timer);
    }
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void step() {
    const double r = uniform(0, 1);
    if (r < 0.35) {
      sync();
    } else if (r < 0.6) {
      upload();
    } else {
      const int ms = static_cast<int>(uniform(100, 3000));
      say(bench::format("idle %d ms", ms));
      idle(ms);
    }
    collectMessages();
    idle(static_cast<int>(uniform(0, 300)));
  }

  void sync() {
    const bool linked = form_.CB_WLAN->isChecked();
    say(linked ? "click Sync" : "click Sync (link down)");
    ++figures_.syncsClicked;
    if (!linked) ++figures_.syncsClickedLinkDown;
    begin("synchronisation");
    enterSync();
    form_.B_SyncClick();
    leaveSync();
    end();
    if (probeAnswered()) ++figures_.syncsSucceeded;
  }

  void upload() {
    const auto size = static_cast<std::size_t>(uniform(1, kMaxFileBytes));
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
    QFile file(firmwarePath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(size)) !=
            static_cast<qint64>(size)) {
      figures_.problems.push_back("cannot write the software file " + firmwarePath_.toStdString());
      return;
    }
    file.close();
    bench::SilentPrompts& prompts = program_.prompts();
    form_.setTabIndex(0);
    prompts.files = {firmwarePath_.toStdString()};
    form_.MI_OeffnenClick();
    form_.RB_Vozore->click();
    collectMessages();

    say(bench::format("click Start, %zu bytes", size));
    ++figures_.uploadsStarted;
    begin("upload");
    form_.B_StartClick();
    end();
    // The upload's own report is the last box it put up.
    if (prompts.infos.empty()) {
      ++figures_.uploadsSilent;
    } else if (prompts.infos.back() == kFinished) {
      ++figures_.uploadsCompleted;
      sim::DeviceSimulator& device = program_.simulator().device();
      if (!device.stats().uploadComplete || device.uploadedFile() != bytes) {
        ++figures_.uploadsWrongBytes;
        say("the device holds other bytes than the file");
      }
    } else {
      ++figures_.uploadsWithMessage;
    }
    if (!prompts.infos.empty()) say("upload ended: " + prompts.infos.back());
  }

  // With every fault off the link must come back by itself, and one normal synchronisation must
  // show the device again; a failure is noted with what the window showed.
  bool checkpoint(const std::string& name) {
    say(name + ", faults off");
    ++figures_.checkpoints;
    const bool linkBack = idleUntil(
        [this] { return form_.CB_WLAN->isChecked() && form_.session->connected(); }, kSettleMs);
    idle(500);  // an automatic synchronisation after a last reconnection runs its course
    collectMessages();
    form_.EWLANDevice->clear();
    begin(name);
    form_.B_SyncClick();
    end();
    const bool answered = probeAnswered();
    const bool shown =
        idleUntil([this] { return showsSynchronised(form_, identification_); }, kFinalSyncMs);
    const std::vector<std::string> messages = program_.prompts().infos;
    collectMessages();
    say(name + (linkBack && shown ? ": synchronised" : ": NOT synchronised"));
    if (linkBack && shown) return true;
    ++figures_.checkpointsFailed;
    figures_.problems.push_back(bench::format(
        "%s (at %.1f s): %s (probe answered %s, link %d, text \"%s\", operation running %d%s%s)",
        name.c_str(), secondsBetween(start_, Clock::now()),
        linkBack ? "the synchronisation did not show the device"
                 : "the link did not come back after the faults went off",
        answered ? "yes" : "no", form_.CB_WLAN->isChecked() ? 1 : 0,
        form_.EWLANDevice->text().toStdString().c_str(), form_.operationRunning() ? 1 : 0,
        messages.empty() ? "" : ", message: ", messages.empty() ? "" : messages.back().c_str()));
    return false;
  }

  // The faulty time between two checkpoints.
  Clock::duration checkpointGap() {
    return std::chrono::duration_cast<Clock::duration>(Seconds(uniform(45, 90)));
  }

  void collectMessages() {
    for (const std::string& text : program_.prompts().infos) ++figures_.messages[text];
    program_.prompts().infos.clear();
  }

 private:
  double uniform(double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(random_);
  }
  // Right after a synchronisation call: the window shows the probe's answer of this call (one
  // made while another operation runs only asks for a synchronisation later and leaves what the
  // window showed before).
  bool probeAnswered() const {
    return form_.GB_Download->isEnabled() &&
           (form_.CB_Konfiguration->isChecked() || form_.CB_Boot->isChecked());
  }
  void enterSync() { figures_.deepestSync = std::max(figures_.deepestSync, ++figures_.syncDepth); }
  void leaveSync() { --figures_.syncDepth; }
  void begin(const std::string& what) {
    operation_ = what;
    operationStart_ = Clock::now();
    operationHung_ = false;
  }
  void end() { operation_.clear(); }
  void say(const std::string& what) const {
    if (log_) {
      std::printf("%8.2f  window: %s\n", secondsBetween(start_, Clock::now()), what.c_str());
    }
  }

  bench::ProgramOnLoopback& program_;
  TFMain& form_;
  Figures& figures_;
  const QString firmwarePath_;
  const QString identification_;
  std::mt19937_64 random_;
  const Clock::time_point start_;
  const bool log_;
  QMetaObject::Connection autoSync_;
  QTimer guard_;
  std::string operation_;
  Clock::time_point operationStart_;
  bool operationHung_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const auto stackBase = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const Options options = parseOptions(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a crash must not swallow what was printed
  reportCrashes(options.seed);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  std::printf("soak: %.2f minutes of faults, seed %llu (repeat with --seed %llu)\n",
              options.minutes, static_cast<unsigned long long>(options.seed),
              static_cast<unsigned long long>(options.seed));
  QTemporaryDir dir;
  if (!dir.isValid()) {
    std::printf("FAILED: no temporary folder\n");
    return 1;
  }

  sim::SimConfig config;
  config.commandLogLimit = 0;                // a long run would only fill it
  bench::ProgramOnLoopback program(config);  // 127.0.0.1 before the link starts
  std::string why;
  if (!program.start(&why)) {
    std::printf("FAILED: %s (seed %llu)\n", why.c_str(),
                static_cast<unsigned long long>(options.seed));
    return 1;
  }
  TFMain& form = program.form();
  const QString identification = form.EWLANDevice->text();
  program.showPage(0, true);

  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(Seconds(options.minutes * 60));
  const long startKib = bench::residentMemory().currentKib;
  Figures figures;
  Watchdog watchdog(options.seed, start, end);
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  Clock::time_point lastBeat = Clock::now();
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    figures.longestStallS =
        std::max(figures.longestStallS, secondsBetween(lastBeat, now) - kHeartbeatMs / 1000.0);
    lastBeat = now;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    figures.deepestStackKib =
        std::max(figures.deepestStackKib, static_cast<std::size_t>(stackBase - here) / 1024);
    watchdog.beat();
  });
  heartbeat.start(kHeartbeatMs);

  sim::DeviceSimulator& device = program.simulator().device();
  std::array<std::size_t, kFaultKinds> injected{};
  Driver driver(program, figures, dir.filePath(kSoftwareName), identification, options.seed, start,
                options.log);
  std::size_t connectionsBeforeFinal = 0;
  {
    FaultSchedule faults(device, options.seed ^ 0x9E3779B97F4A7C15ULL, start, end, options.log);
    auto nextCheckpoint = start + driver.checkpointGap();
    while (Clock::now() < end) {
      // A checkpoint needs time for the link's return and a synchronisation before the end.
      if (Clock::now() >= nextCheckpoint && end - Clock::now() > std::chrono::seconds(30)) {
        faults.pause();
        driver.checkpoint(bench::format("checkpoint %d", figures.checkpoints + 1));
        faults.resume();
        nextCheckpoint = Clock::now() + driver.checkpointGap();
      }
      driver.step();
    }
    faults.stop();
    injected = faults.injected();
    connectionsBeforeFinal = device.stats().connections;
  }
  // Faults off: one normal synchronisation must succeed.
  const bool finalSync = driver.checkpoint("final synchronisation");
  const double finishedS = secondsBetween(start, Clock::now());

  heartbeat.stop();
  watchdog.stop();
  const long endKib = bench::residentMemory().currentKib;
  const std::vector<long>& samples = watchdog.samples();
  const sim::SimStats stats = device.stats();

  // ---- Figures ----
  std::printf("ran %.2f minutes of faults (%.1f s in all), seed %llu\n", options.minutes, finishedS,
              static_cast<unsigned long long>(options.seed));
  std::printf(
      "syncs clicked %d (%d with the link down), succeeded %d; automatic %d started, %d "
      "succeeded; deepest nesting of synchronisation calls %d\n",
      figures.syncsClicked, figures.syncsClickedLinkDown, figures.syncsSucceeded,
      figures.autoSyncsStarted, figures.autoSyncsSucceeded, figures.deepestSync);
  std::printf(
      "uploads started %d, completed %d, ended with another message %d, ended without a "
      "message %d, completed with wrong bytes on the device %d\n",
      figures.uploadsStarted, figures.uploadsCompleted, figures.uploadsWithMessage,
      figures.uploadsSilent, figures.uploadsWrongBytes);
  std::printf("messages shown:%s\n", figures.messages.empty() ? " none" : "");
  for (const auto& [text, count] : figures.messages) {
    std::printf("  %5d  \"%s\"\n", count, text.c_str());
  }
  std::string faultLine;
  std::size_t faultTotal = 0;
  for (std::size_t k = 0; k < kFaultKinds; ++k) {
    faultLine += bench::format("%s%s %zu", k ? ", " : "", kFaultNames[k], injected[k]);
    faultTotal += injected[k];
  }
  std::printf("faults injected %zu: %s\n", faultTotal, faultLine.c_str());
  std::printf(
      "connections %zu (%zu drops and reconnections before the final sync), protocol "
      "errors seen by the device %zu\n",
      stats.connections, connectionsBeforeFinal - 1, stats.violations.size());
  for (std::size_t i = 0; i < stats.violations.size() && i < 5; ++i) {
    std::printf("  device saw: %s\n", stats.violations[i].c_str());
  }
  if (samples.empty()) {
    std::printf(
        "memory: start %.1f MiB, end %.1f MiB; no samples (the run is shorter than the "
        "%.0f s warm-up)\n",
        mib(startKib), mib(endKib), kWarmupS);
  } else {
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    std::printf(
        "memory: start %.1f MiB, after the warm-up %.1f MiB, %zu samples every %.0f s: "
        "min %.1f max %.1f last %.1f MiB; end %.1f MiB\n",
        mib(startKib), mib(samples.front()), samples.size(), kSampleEveryS, mib(*low), mib(*high),
        mib(samples.back()), mib(endKib));
  }
  std::printf(
      "window thread: longest event-loop stall %.3f s (heartbeat every %d ms), deepest stack "
      "%zu KiB; clicks ended by the guard after %.0f s: %d\n",
      figures.longestStallS, kHeartbeatMs, figures.deepestStackKib, kOperationLimitS,
      figures.guardRescues);
  std::printf("checkpoints with every fault off: %d, failed %d; the final synchronisation %s\n",
              figures.checkpoints, figures.checkpointsFailed, finalSync ? "passed" : "FAILED");

  // ---- Checks ----
  std::vector<std::string> failures = figures.problems;  // the failed checkpoints among them
  if (figures.deepestStackKib > kStackLimitKib) {
    failures.push_back(bench::format(
        "the window thread's stack went %zu KiB deep (bound %zu KiB): event loops nest inside "
        "one another, synchronisation calls %d deep",
        figures.deepestStackKib, kStackLimitKib, figures.deepestSync));
  }
  if (figures.uploadsWrongBytes > 0) {
    failures.push_back(
        bench::format("%d uploads reported finished but the device holds other bytes",
                      figures.uploadsWrongBytes));
  }
  if (!stats.violations.empty()) {
    failures.push_back(bench::format("the device saw %zu protocol errors (first: %s)",
                                     stats.violations.size(), stats.violations.front().c_str()));
  }
  if (!samples.empty()) {
    const long high = *std::max_element(samples.begin(), samples.end());
    if (high - samples.front() > kMemoryBoundKib) {
      failures.push_back(
          bench::format("resident memory grew by %.1f MiB after the warm-up (bound %.0f MiB)",
                        mib(high - samples.front()), mib(kMemoryBoundKib)));
    }
  }
  for (const std::string& failure : failures) {
    std::printf("FAILED: %s (seed %llu)\n", failure.c_str(),
                static_cast<unsigned long long>(options.seed));
  }
  if (failures.empty()) {
    std::printf(
        "PASSED: every checkpoint and the final sync, alive, stack within %zu KiB, memory "
        "within +%.0f MiB%s\n",
        kStackLimitKib, mib(kMemoryBoundKib), samples.empty() ? " (not sampled)" : "");
  }
  std::fflush(stdout);
  return failures.empty() ? 0 : 1;
}
