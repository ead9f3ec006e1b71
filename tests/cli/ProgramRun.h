// The real program as a process: no display of any kind, what it prints and how it ends.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace {

struct ProgramRun {
  int status = -1;
  QString out, err;
};

// No display of any kind: a command must not need one.
QProcessEnvironment headless() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return env;
}

// stdoutFile: where standard output goes (empty: read back into `out`).
[[maybe_unused]] ProgramRun runProgram(const QStringList& args, const QString& folder = QString(),
                                       const QString& stdoutFile = QString()) {
  QProcess p;
  p.setProcessEnvironment(headless());
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  if (!stdoutFile.isEmpty()) p.setStandardOutputFile(stdoutFile);
  p.start(QStringLiteral(VIV71_PROGRAM), args);
  ProgramRun r;
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

}  // namespace
