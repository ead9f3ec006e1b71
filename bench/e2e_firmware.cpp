// Firmware upload, end to end: the window's "Start" against the simulator, compared with a
// minimal blocking client doing the same exchange, and with that client once more behind the
// program's two-thread handoff alone. Run with QT_QPA_PLATFORM=offscreen.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "DeviceSimulator.h"
#include "app/Main_eng.h"
#include "firmware/BlockBuilder.h"
#include "link/Wire.h"

namespace {

constexpr int kImageSize = 1 << 20;
constexpr int kRuns = 5;
constexpr int kSyncTimeoutMs = 5000;

struct Kind {
  const char* label;
  firmware::UploadKind kind;
  const char* fileName;
};
constexpr std::array<Kind, 2> kKinds{
    {{"software", firmware::UploadKind::Software, "VOZORE_V09.ZQP"},
     {"LAN driver", firmware::UploadKind::Lan, "LANDRV_V03.BIN"}}};

std::vector<std::uint8_t> image() {
  std::vector<std::uint8_t> bytes(kImageSize);
  for (int i = 0; i < kImageSize; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13 + 1);
  }
  return bytes;
}

std::size_t blockCount(firmware::UploadKind kind) {
  const std::size_t data = (kImageSize + wire::kFileBytesPerBlock - 1) / wire::kFileBytesPerBlock;
  return kind == firmware::UploadKind::Software ? data + wire::kNameBlocks : data;
}

// CPU seconds of one thread of this process, from /proc (clock ticks of user and system time).
double threadCpuSeconds(const std::string& tid) {
  std::ifstream stat("/proc/self/task/" + tid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The receive thread carries its class name.
std::string receiveThreadId() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/task"), ::closedir);
  if (!dir) return {};
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == "..") continue;
    std::ifstream comm("/proc/self/task/" + tid + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "TReThread") return tid;
  }
  return {};
}

double windowThreadCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
  double seconds = 0;
  bool ok = false;
};

// The exchange: announce, wait out the clearing, then one block per 0. nextAnswer gives the
// code of the device's next answer, or -1 when the link failed.
template <class Send, class NextAnswer>
Figures exchange(const Kind& kind, const std::vector<std::uint8_t>& file, Send send,
                 NextAnswer nextAnswer) {
  const auto start = BenchClock::now();
  auto awaitReady = [&nextAnswer] {
    for (;;) {
      const int code = nextAnswer();
      if (code == wire::kRecAccepted) return true;
      if (code != wire::kRecFactory && code != wire::kRecSoftware) return false;
    }
  };
  send(firmware::announcement(kind.kind, static_cast<std::uint32_t>(file.size())).data(),
       wire::kAnnounceSize);
  if (!awaitReady()) return {};
  firmware::BlockSequencer blocks(kind.kind, file, kind.fileName);
  std::array<std::uint8_t, wire::kSoftwareBlockSize> block{};
  while (!blocks.finished()) {
    const auto written = blocks.nextInto(block);
    send(block.data(), written.length);
    if (!awaitReady()) return {};
  }
  return {secondsSince(start), true};
}

int firstByte(const std::vector<std::uint8_t>& payload) {
  return payload.empty() ? -1 : payload[0];
}

// The minimal client: one thread that sends and then blocks in the read of the answer.
Figures clientUpload(BlockingClient& client, const Kind& kind,
                     const std::vector<std::uint8_t>& file) {
  return exchange(
      kind, file,
      [&client](const std::uint8_t* data, std::size_t size) { client.send(data, size); },
      [&client] { return firstByte(client.readFrame()); });
}

// One answer, posted by the reader thread as the receive thread posts a payload.
class AnswerEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 200);
  explicit AnswerEvent(int code) : QEvent(kType), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class AnswerBox : public QObject {
 public:
  // Sleeps in the event loop until an answer has arrived, as the program's wait does.
  int take() {
    while (codes_.empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const int code = codes_.front();
    codes_.pop_front();
    return code;
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != AnswerEvent::kType) return QObject::event(e);
    codes_.push_back(static_cast<AnswerEvent*>(e)->code());
    // As the program's receiver does: some dispatchers go on sleeping after posted events.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->interrupt();
    return true;
  }

 private:
  std::deque<int> codes_;
};

// The minimal client with the program's thread handoff and nothing else: a reader thread posts
// each answer to the main thread, which sleeps in the event loop until it comes. What the design
// of two threads costs by itself, before any of the program's own work.
Figures handoffUpload(const sim::SimConfig& config, const Kind& kind,
                      const std::vector<std::uint8_t>& file) {
  sim::DeviceSimulator simulator(config);
  if (!simulator.start(0)) return {};
  BlockingClient client(simulator.port());
  if (!client.ok()) return {};
  AnswerBox box;
  std::thread reader([&client, &box] {
    for (;;) {
      const int code = firstByte(client.readFrame());
      QCoreApplication::postEvent(&box, new AnswerEvent(code));
      if (code < 0) return;
    }
  });
  Figures figures = exchange(
      kind, file,
      [&client](const std::uint8_t* data, std::size_t size) { client.send(data, size); },
      [&box] { return box.take(); });
  figures.ok = figures.ok && simulator.uploadedFile() == file;
  simulator.stop();  // ends the reader's read
  reader.join();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::vector<std::uint8_t> file = image();
  QTemporaryDir dir;
  for (const Kind& kind : kKinds) {
    QFile out(dir.filePath(QString::fromLatin1(kind.fileName)));
    if (!out.open(QIODevice::WriteOnly)) return 0;
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()));
  }

  sim::SimConfig config;
  config.clearingBusyCount = 0;
  // The program talks to one simulator, the minimal client to a fresh one of its own. Their
  // uploads take turns, so that a change in the machine's load hits both alike.
  sim::DeviceSimulator programSim(config);
  sim::DeviceSimulator clientSim(config);
  if (!programSim.start(0) || !clientSim.start(0)) {
    std::printf("simulator did not start\n");
    return 0;
  }
  LinkSettings settings;
  settings.host = "127.0.0.1";
  settings.port = programSim.port();
  auto owned = std::make_unique<SilentPrompts>();
  SilentPrompts& prompts = *owned;
  TFMain form(settings, std::move(owned));

  QElapsedTimer waited;
  waited.start();
  while (!(form.CB_WLAN->isChecked() && form.GB_Download->isEnabled() &&
           !form.EWLANDevice->text().isEmpty()) &&
         waited.elapsed() < kSyncTimeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  form.TimerTimer();  // ends the wait the synchronisation leaves behind
  BlockingClient client(clientSim.port());

  // Per kind: seconds of the client's uploads and of the program's with the window hidden and
  // shown (a shown window repaints its progress while it uploads).
  std::array<std::vector<double>, kKinds.size()> clientSeconds;
  std::array<std::vector<double>, kKinds.size()> handoffSeconds;
  std::array<std::array<std::vector<double>, kKinds.size()>, 2> programSeconds;  // [shown][k]
  std::array<double, 2> programCpu{};
  std::array<double, 2> processCpu{};
  std::vector<std::string> failures;
  const std::string receiver = receiveThreadId();
  for (int run = 0; run < kRuns; ++run) {
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
      const Kind& kind = kKinds[k];
      for (int shown = 0; shown < 2; ++shown) {
        form.setVisible(shown == 1);
        form.setTabIndex(0);
        prompts.files = {dir.filePath(QString::fromLatin1(kind.fileName)).toStdString()};
        form.MI_OeffnenClick();
        (kind.kind == firmware::UploadKind::Software ? form.RB_Vozore : form.RB_LAN)->click();
        QCoreApplication::processEvents();
        prompts.infos.clear();

        const double cpuBefore = windowThreadCpuSeconds() + threadCpuSeconds(receiver);
        const double processBefore = processCpuSeconds();
        const auto start = BenchClock::now();
        form.B_StartClick();
        programSeconds[shown][k].push_back(secondsSince(start));
        programCpu[shown] += windowThreadCpuSeconds() + threadCpuSeconds(receiver) - cpuBefore;
        processCpu[shown] += processCpuSeconds() - processBefore;
        if (prompts.infos != std::vector<std::string>{"File transfer finished successfully!"} ||
            programSim.uploadedFile() != file) {
          failures.push_back(std::string("program, ") + kind.label + ": " +
                             (prompts.infos.empty() ? "no report" : prompts.infos.back()));
        }
        form.TimerTimer();  // the upload leaves the response timer running
      }

      const Figures figures = client.ok() ? clientUpload(client, kind, file) : Figures{};
      if (figures.ok && clientSim.uploadedFile() == file) {
        clientSeconds[k].push_back(figures.seconds);
      } else {
        failures.push_back(std::string("client, ") + kind.label);
      }
      const Figures handoff = handoffUpload(config, kind, file);
      if (handoff.ok) {
        handoffSeconds[k].push_back(handoff.seconds);
      } else {
        failures.push_back(std::string("handoff client, ") + kind.label);
      }
    }
  }
  form.close();

  // Blocks per second, one column per kind of upload.
  auto rate = [](std::size_t k, const std::vector<double>& seconds) {
    const double middle = median(seconds);
    return middle > 0 ? static_cast<double>(blockCount(kKinds[k].kind)) / middle : 0.0;
  };
  auto row = [&](const char* label, auto value, const char* format) {
    std::printf("%-44s", label);
    for (std::size_t k = 0; k < kKinds.size(); ++k) std::printf(format, value(k));
    std::printf("\n");
  };
  auto rates = [&](const char* label, const auto& seconds) {
    row(
        label, [&](std::size_t k) { return rate(k, seconds[k]); }, "%12.0f");
  };
  auto ratios = [&](const auto& seconds) {
    row(
        "  ratio to the minimal client",
        [&](std::size_t k) {
          const double client = rate(k, clientSeconds[k]);
          return client > 0 ? 100.0 * rate(k, seconds[k]) / client : 0.0;
        },
        "%11.0f%%");
  };
  std::printf("firmware upload of a 1 MiB image, blocks per second, median of %d runs\n", kRuns);
  row(
      "", [](std::size_t k) { return kKinds[k].label; }, "%12s");
  rates("minimal client", clientSeconds);
  rates("program, window hidden", programSeconds[0]);
  ratios(programSeconds[0]);
  rates("program, window shown", programSeconds[1]);
  ratios(programSeconds[1]);
  rates("minimal client with the two-thread handoff", handoffSeconds);
  ratios(handoffSeconds);
  const double uploads = kRuns * static_cast<double>(kKinds.size());
  std::printf("program CPU s per upload (window and receive threads): %.3f hidden, %.3f shown\n",
              programCpu[0] / uploads, programCpu[1] / uploads);
  std::printf("process CPU s per upload (with the simulator's thread): %.3f hidden, %.3f shown\n",
              processCpu[0] / uploads, processCpu[1] / uploads);
  for (const std::string& failure : failures) std::printf("failed: %s\n", failure.c_str());
  return 0;
}
