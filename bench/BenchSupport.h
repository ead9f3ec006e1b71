// The window's side of the end-to-end benchmarks: the program's window on a loopback simulator,
// with dialogs that answer at once. The rest (options, the minimal client, figures, tables) is in
// BenchCore.h, which programs without the window use alone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchCore.h"
#include "window/Prompts.h"

class TFMain;

namespace bench {

// ---- The program --------------------------------------------------------------------------------

// Dialogs that answer at once: information boxes are recorded, questions answered Yes, file
// dialogs take the next name of `files`.
class SilentPrompts : public Prompts {
 public:
  std::vector<std::string> infos;
  std::vector<std::string> files;
  void information(QWidget*, const QString& text) override;
  bool confirmation(QWidget*, const QString&) override { return true; }
  bool openFile(QWidget*, FileDialogState& dialog) override;
  bool saveFile(QWidget*, FileDialogState& dialog) override;
  bool chooseColor(QWidget*, QColor&) override { return false; }
  void showModal(QDialog&) override {}
};

// Processes events until pred() holds or the time is up; returns pred().
bool waitFor(const std::function<bool()>& pred, int timeoutMs);

// The program's window pointed at a simulator of its own on loopback.
class ProgramOnLoopback {
 public:
  explicit ProgramOnLoopback(const sim::SimConfig& config);
  ~ProgramOnLoopback();
  ProgramOnLoopback(const ProgramOnLoopback&) = delete;
  ProgramOnLoopback& operator=(const ProgramOnLoopback&) = delete;

  // Starts the simulator and the window and waits until they have synchronised: the device's
  // text shown, the upload group enabled, no operation running.
  bool start(std::string* why);
  TFMain& form() { return *form_; }
  SilentPrompts& prompts() { return *prompts_; }
  LoopbackSimulator& simulator() { return simulator_; }

  // Makes the page of visible tab index `tab` current and shows or hides the window; true once
  // the window is in that state (a shown one exposed, so that it paints).
  bool showPage(int tab, bool shown);

 private:
  LoopbackSimulator simulator_;
  SilentPrompts* prompts_ = nullptr;
  std::unique_ptr<TFMain> form_;
};

// Starts the program on its simulator and the client's simulator; prints why and returns false
// when either fails.
bool startBothSides(ProgramOnLoopback& program, LoopbackSimulator& clientSim);
// The same, and connects a minimal blocking client to the client's simulator; nullptr (after
// saying why) when anything fails.
std::unique_ptr<BlockingClient> startSidesAndClient(ProgramOnLoopback& program,
                                                    LoopbackSimulator& clientSim);

}  // namespace bench
