// Test harness: the main window with scripted dialogs, against the simulator on loopback.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "DeviceSimulator.h"
#include "window/Main_eng.h"
#include "window/Prompts.h"

// Records every text in order ("info: …", "ask: …", "open", "save", "colour", "modal") and
// answers from queues; never blocks.
class ScriptedPrompts : public Prompts {
 public:
  QStringList log;
  std::deque<bool> answers;  // confirmation answers; empty -> defaultAnswer
  bool defaultAnswer = true;
  std::deque<QString> files;   // file names for open/save; empty -> cancelled
  std::deque<QColor> colours;  // colours for the colour dialog; empty -> cancelled
  FileDialogState lastDialog;
  std::function<void()> onInformation;  // runs as an information box would be shown

  QStringList infos() const;  // the texts of the information boxes, in order

  void information(QWidget*, const QString& text) override;
  bool confirmation(QWidget*, const QString& text) override;
  bool openFile(QWidget*, FileDialogState& dialog) override;
  bool saveFile(QWidget*, FileDialogState& dialog) override;
  bool chooseColor(QWidget*, QColor& colour) override;
  void showModal(QDialog& dialog) override;

 private:
  bool takeFile(const QString& kind, FileDialogState& dialog);
};

class Harness {
 public:
  // The form's link takes `settings` but for the address: the simulator's, or a dead loopback port.
  explicit Harness(sim::SimConfig config = {}, bool startSimulator = true,
                   LinkSettings settings = {});
  ~Harness();

  sim::DeviceSimulator sim;
  ScriptedPrompts* prompts = nullptr;  // owned by the form
  std::unique_ptr<TFMain> form;

  // Pumps events until pred() holds or the time is up; returns pred().
  static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000);
  // Waits until the link is up and the automatic synchronisation has filled the identification.
  bool waitSynchronised(int timeoutMs = 5000);
  // Runs fn() from inside the event loop after delayMs (for handlers that wait in a nested loop);
  // dropped if the form is gone by then.
  void later(int delayMs, std::function<void()> fn);
  // Runs fn() from inside the event loop as soon as pred() holds (checked every few ms, so also
  // inside a handler's nested wait); gives up after timeoutMs, and the test's own checks fail.
  void when(std::function<bool()> pred, std::function<void()> fn, int timeoutMs = 5000);
  // Counts the commands in the simulator's log whose first byte is code.
  std::size_t commandsStartingWith(std::uint8_t code) const;
};

// A loopback address with nothing listening, for tests that need a missing device.
LinkSettings deadLoopback();
