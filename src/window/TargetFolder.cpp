#include "window/TargetFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool inside(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString base = QDir::cleanPath(folder);
  return path.compare(base, Qt::CaseInsensitive) == 0 ||
         path.startsWith(base + QLatin1Char('/'), Qt::CaseInsensitive);
}

// Folders for the system and for installed programs: Windows names them in its environment
// (a program started from the Start menu or Explorer may find itself in System32).
QStringList programFolders() {
  QStringList folders{QCoreApplication::applicationDirPath()};
  for (const char* name : {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)",
                           "ProgramW6432", "ProgramData"}) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) folders << QDir::fromNativeSeparators(value);
  }
  return folders;
}

}  // namespace

QString defaultTargetFolder() {
  const QString current = QDir::cleanPath(QDir::currentPath());
  bool usable = QFileInfo(current).isWritable();
  for (const QString& folder : programFolders()) usable = usable && !inside(current, folder);
  if (usable) return current;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir().mkpath(documents)) return documents;
  return QDir::homePath();
}

int driveHolding(const QStringList& roots, const QString& path) {
  int best = -1;
  for (int i = 0; i < roots.size(); ++i) {
    const QString& root = roots[i];
    // "/" holds everything on Unix; "C:/" holds "c:/Users/…" on Windows.
    const bool holds = root.endsWith(QLatin1Char('/')) ? path.startsWith(root, Qt::CaseInsensitive)
                                                       : inside(path, root);
    if (holds && (best < 0 || root.size() > roots[best].size())) best = i;
  }
  return best;
}
