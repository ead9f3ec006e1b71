/*
 * Runs the main window in a test with nobody at it: dialogs become log entries and queued answers,
 * and the device is a simulator on loopback. A test fills the queues, calls the form's handlers,
 * then reads the log. Waiting pumps the event loop, so timers and a handler's nested loop keep
 * running.
 */
#include "UiHarness.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

QStringList ScriptedPrompts::infos() const {
  QStringList out;
  for (const QString& entry : log) {
    if (entry.startsWith(QStringLiteral("info: "))) out << entry.mid(6);
  }
  return out;
}

void ScriptedPrompts::information(QWidget*, const QString& text) {
  log << "info: " + text;
  // The text is logged first, so the callback already finds it in infos().
  if (onInformation) onInformation();
}

bool ScriptedPrompts::confirmation(QWidget*, const QString& text) {
  log << "ask: " + text;
  if (answers.empty()) return defaultAnswer;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

bool ScriptedPrompts::takeFile(const QString& kind, FileDialogState& dialog) {
  log << kind;
  // Copied before the file name is filled in, so a test sees what the form proposed, even when the
  // dialog is cancelled.
  lastDialog = dialog;
  if (files.empty()) return false;
  dialog.fileName = files.front();
  files.pop_front();
  return true;
}

bool ScriptedPrompts::openFile(QWidget*, FileDialogState& dialog) {
  return takeFile(QStringLiteral("open"), dialog);
}

bool ScriptedPrompts::saveFile(QWidget*, FileDialogState& dialog) {
  return takeFile(QStringLiteral("save"), dialog);
}

bool ScriptedPrompts::chooseColor(QWidget*, QColor& colour) {
  log << QStringLiteral("colour");
  if (colours.empty()) return false;
  colour = colours.front();
  colours.pop_front();
  return true;
}

void ScriptedPrompts::showModal(QDialog&) { log << QStringLiteral("modal"); }

LinkSettings deadLoopback() {
  // Bind a port, then free it: nothing listens there afterwards.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  LinkSettings settings;
  settings.host = "127.0.0.1";
  settings.port = probe.serverPort();
  probe.close();
  return settings;
}

Harness::Harness(sim::SimConfig config, bool startSimulator, LinkSettings settings) : sim(config) {
  settings.host = "127.0.0.1";
  // A simulator that fails to start leaves the form on a dead port, just as startSimulator false
  // does.
  settings.port = startSimulator && sim.start(0) ? sim.port() : deadLoopback().port;
  auto scripted = std::make_unique<ScriptedPrompts>();
  prompts = scripted.get();
  form = std::make_unique<TFMain>(settings, std::move(scripted));
}

Harness::~Harness() {
  // The form must end while the simulator still runs; left to member destruction, it would outlive
  // stop().
  form.reset();
  sim.stop();
}

bool Harness::waitFor(const std::function<bool()>& pred, int timeoutMs) {
  return QTest::qWaitFor(pred, timeoutMs);
}

bool Harness::waitSynchronised(int timeoutMs) {
  return waitFor(
      [this] {
        return form->CB_WLAN->isChecked() && form->GB_Download->isEnabled() &&
               !form->EWLANDevice->text().isEmpty() && form->B_Sync->isEnabled();
      },
      timeoutMs);
}

void Harness::later(int delayMs, std::function<void()> fn) {
  QTimer::singleShot(delayMs, form.get(), std::move(fn));
}

// The first check comes 2 ms later, not at once. Each miss takes 2 off timeoutMs, so 5000 allows
// 2500 further checks, and late timers stretch the real time. later() ties each check to the form.
void Harness::when(std::function<bool()> pred, std::function<void()> fn, int timeoutMs) {
  later(2, [this, pred = std::move(pred), fn = std::move(fn), timeoutMs]() mutable {
    if (pred()) {
      fn();
    } else if (timeoutMs > 0) {
      when(std::move(pred), std::move(fn), timeoutMs - 2);
    }
  });
}

std::size_t Harness::commandsStartingWith(std::uint8_t code) const {
  std::size_t count = 0;
  for (const auto& command : sim.commandLog()) {
    if (!command.empty() && command[0] == code) ++count;
  }
  return count;
}
