// Where a command's results, messages, questions and progress go: standard output carries only
// results; messages, questions and progress go to standard error. Tests put their own console.
#pragma once

#include <QString>

class DeviceOperation;

class Console {
 public:
  virtual ~Console() = default;
  // A result line; false when it could not be written (outError() says why).
  virtual bool out(const QString& line) = 0;
  virtual QString outError() const { return {}; }
  virtual void err(const QString& line) = 0;  // a message line
  // A question can be asked only where somebody can answer it: standard input is a terminal.
  virtual bool canAsk() const = 0;
  virtual bool ask(const QString& question) = 0;
  // Progress is shown only on a terminal.
  virtual bool showsProgress() const = 0;
  // Rewrites the progress line; an empty text clears it.
  virtual void progress(const QString& line) = 0;
};

// Standard output, standard error and standard input. Control characters in what is written
// (other than the line breaks and the tabs between a result's fields) show as escapes: no text
// can move the terminal's cursor, set its title or clear it.
class StandardConsole : public Console {
 public:
  StandardConsole();
  bool out(const QString& line) override;
  QString outError() const override { return outError_; }
  void err(const QString& line) override;
  bool canAsk() const override { return inputTerminal_; }
  bool ask(const QString& question) override;
  bool showsProgress() const override { return errorTerminal_; }
  void progress(const QString& line) override;

 private:
  bool inputTerminal_;
  bool errorTerminal_;
  bool progressShown_ = false;
  QString outError_;
};

// Text that came from the device, made safe for a terminal: C0 controls, DEL and C1 controls
// become "\xHH" or "\uHHHH". keepLayout leaves tabs and line breaks as they are.
QString visibleControls(const QString& text, bool keepLayout = false);

// Ctrl-C, and the other signals that end the program (SIGTERM, SIGHUP): the running operation
// ends cleanly (it leaves no partial file, not even a named temporary one); with none running
// the program ends at once, unless a file is being saved, which is finished first.
namespace interruption {
void install();
// The operation a signal cancels (nullptr: none).
void watch(DeviceOperation* operation);
bool happened();
// The exit status after the signal: 128 + its number (130 for Ctrl-C).
int exitStatus();
// While a file is being saved, a signal waits for the save to end.
class SaveGuard {
 public:
  SaveGuard();
  ~SaveGuard();
  SaveGuard(const SaveGuard&) = delete;
  SaveGuard& operator=(const SaveGuard&) = delete;
};
}  // namespace interruption
