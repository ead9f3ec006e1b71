// The command line in-process: a console that records what a command prints and answers its
// questions, and a fixture that runs "viv71 --device 127.0.0.1:PORT WORDS…" against the simulator.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>

#include "DeviceSimulator.h"
#include "Recordings.h"
#include "cli/CommandLine.h"
#include "cli/CommandRunner.h"
#include "cli/Commands.h"
#include "cli/Console.h"

namespace {

class ScriptedConsole : public Console {
 public:
  QStringList outLines, errLines, asked;
  bool terminal = false;       // questions can be asked
  bool progressShown = false;  // a terminal shows progress
  bool outFails = false;       // standard output refuses every line
  QStringList progressLines;
  std::deque<bool> answers;
  bool out(const QString& line) override {
    if (outFails) return false;
    outLines << line;
    return true;
  }
  QString outError() const override { return QStringLiteral("No space left on device"); }
  void err(const QString& line) override { errLines << line; }
  bool canAsk() const override { return terminal; }
  bool ask(const QString& question) override {
    asked << question;
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool showsProgress() const override { return progressShown; }
  void progress(const QString& line) override {
    if (!line.isEmpty()) progressLines << line;
  }
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(sim.start());
  }
  // Runs "viv71 --device 127.0.0.1:PORT WORDS…" in-process.
  int run(const QStringList& words) {
    const ParsedCommand parsed = parseCommand(words);
    if (!parsed.command) {
      console.errLines << parsed.err;
      return parsed.exitStatus;
    }
    Options options;
    options.link.host = "127.0.0.1";
    options.link.port = sim.port();
    options.connectTimeoutSeconds = connectTimeoutSeconds;
    options.quiet = quiet;
    return runCommand(options, *parsed.command, console);
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  // A path as the program prints it: with the system's own separators.
  QString shown(const QString& name) const { return QDir::toNativeSeparators(path(name)); }
  std::size_t commands(std::uint8_t first) const {
    std::size_t n = 0;
    for (const auto& c : sim.commandLog()) n += !c.empty() && c[0] == first;
    return n;
  }

  void setRecordings() {
    sim::SimConfig config = sim.config();
    config.recordings = sim::demoRecordings();
    sim.setConfig(config);
  }
  QString writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return file.fileName();
  }

  QTemporaryDir dir;
  sim::DeviceSimulator sim;
  ScriptedConsole console;
  int connectTimeoutSeconds = 2;
  bool quiet = false;
};

}  // namespace
