// Where a command's results, messages, questions and progress go: standard output carries only
// results; messages, questions and progress go to standard error. Tests put their own console.
#pragma once

#include <QString>

class DeviceOperation;

class Console {
 public:
  virtual ~Console() = default;
  virtual void out(const QString& line) = 0;  // a result line
  virtual void err(const QString& line) = 0;  // a message line
  // A question can be asked only where somebody can answer it: standard input is a terminal.
  virtual bool canAsk() const = 0;
  virtual bool ask(const QString& question) = 0;
  // Progress is shown only on a terminal.
  virtual bool showsProgress() const = 0;
  // Rewrites the progress line; an empty text clears it.
  virtual void progress(const QString& line) = 0;
};

// Standard output, standard error and standard input.
class StandardConsole : public Console {
 public:
  StandardConsole();
  void out(const QString& line) override;
  void err(const QString& line) override;
  bool canAsk() const override { return inputTerminal_; }
  bool ask(const QString& question) override;
  bool showsProgress() const override { return errorTerminal_; }
  void progress(const QString& line) override;

 private:
  bool inputTerminal_;
  bool errorTerminal_;
  bool progressShown_ = false;
};

// Ctrl-C: ends the running operation cleanly (it leaves no partial file); with none running the
// program ends at once, unless a file is being saved, which is finished first.
namespace interruption {
void install();
// The operation a Ctrl-C cancels (nullptr: none).
void watch(DeviceOperation* operation);
bool happened();
// While a file is being saved, a Ctrl-C waits for the save to end.
class SaveGuard {
 public:
  SaveGuard();
  ~SaveGuard();
  SaveGuard(const SaveGuard&) = delete;
  SaveGuard& operator=(const SaveGuard&) = delete;
};
}  // namespace interruption
