/*
 * Runs the program's window against a simulator on loopback and gives the benchmarks ways to wait
 * for it. ProgramOnLoopback::start brings the simulator up first, because the window needs its
 * port, then builds the window with prompts that answer themselves and waits for the
 * synchronisation. Waiting goes through waitFor, which keeps this thread's Qt events running, so
 * the window can work while the benchmark stands still. The window has to exist before showPage is
 * called, and it is destroyed before its simulator.
 */
#include "BenchSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLineEdit>
#include <QWindow>
#include <cstdio>

#include "window/Main_eng.h"

namespace bench {

namespace {

constexpr int kSyncTimeoutMs = 10000;
constexpr int kShowTimeoutMs = 2000;

}  // namespace

// ---- The program --------------------------------------------------------------------------------

void SilentPrompts::information(QWidget*, const QString& text) {
  infos.push_back(text.toStdString());
}

bool SilentPrompts::openFile(QWidget*, FileDialogState& dialog) {
  // With no name left the dialog counts as cancelled; otherwise names are used up in order, open
  // and save dialogs drawing on the same list.
  if (files.empty()) return false;
  dialog.fileName = QString::fromStdString(files.front());
  files.erase(files.begin());
  return true;
}

bool SilentPrompts::saveFile(QWidget* parent, FileDialogState& dialog) {
  return openFile(parent, dialog);
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!pred() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // Asked again after the loop, so a condition met by the last batch of events still counts; pred
  // therefore runs at least twice and must bear repetition.
  return pred();
}

ProgramOnLoopback::ProgramOnLoopback(const sim::SimConfig& config) : simulator_(config) {}

ProgramOnLoopback::~ProgramOnLoopback() {
  if (form_) form_->close();
  form_.reset();  // before the simulator it talks to
}

bool ProgramOnLoopback::start(std::string* why) {
  if (!simulator_.start()) {
    *why = "the program's simulator did not start";
    return false;
  }
  LinkSettings settings;
  settings.host = "127.0.0.1";
  settings.port = simulator_.port();
  auto prompts = std::make_unique<SilentPrompts>();
  // Taken before the move below, which leaves the local pointer empty.
  prompts_ = prompts.get();
  form_ = std::make_unique<TFMain>(settings, std::move(prompts));
  TFMain& f = *form_;
  // The synchronisation after the connection ends when the identification has arrived; the
  // handler shows it once the operation is over.
  if (!waitFor(
          [&] {
            return f.CB_WLAN->isChecked() && f.GB_Download->isEnabled() &&
                   !f.EWLANDevice->text().isEmpty() && !f.operationRunning();
          },
          kSyncTimeoutMs)) {
    *why = format(
        "the program did not synchronise with the simulator (link %d, connections %zu, commands "
        "%zu, operation running %d)",
        f.CB_WLAN->isChecked() ? 1 : 0, simulator_.device().stats().connections,
        simulator_.device().commandCount(), f.operationRunning() ? 1 : 0);
    return false;
  }
  return true;
}

bool ProgramOnLoopback::showPage(int tab, bool shown) {
  TFMain& f = *form_;
  f.setTabIndex(tab);
  f.setVisible(shown);
  const bool settled = waitFor(
      [&] {
        if (!shown) return !f.isVisible();
        // A visible window may not be on the screen yet, and Qt paints it only once it is exposed.
        const QWindow* window = f.windowHandle();
        return f.isVisible() && window != nullptr && window->isExposed();
      },
      kShowTimeoutMs);
  QCoreApplication::processEvents();  // the paint the change asked for
  return settled && f.tabIndex() == tab;
}

bool startBothSides(ProgramOnLoopback& program, LoopbackSimulator& clientSim) {
  std::string why;
  if (!program.start(&why) || !clientSim.start()) {
    // An empty reason means the program did start, so the second simulator is the one that failed.
    std::printf("FAILED: %s\n", why.empty() ? "the client's simulator did not start" : why.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<BlockingClient> startSidesAndClient(ProgramOnLoopback& program,
                                                    LoopbackSimulator& clientSim) {
  if (!startBothSides(program, clientSim)) return nullptr;
  auto client = std::make_unique<BlockingClient>(clientSim.port());
  if (!client->ok()) {
    std::printf("FAILED: the client could not connect\n");
    return nullptr;
  }
  return client;
}

}  // namespace bench
