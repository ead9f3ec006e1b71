#include "device/InputFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <memory>

namespace inputfile {
namespace {

// Below this a read takes a few milliseconds: no thread for it.
constexpr qint64 kReadOnThisThread = 4 * 1024 * 1024;
constexpr qint64 kChunk = 1024 * 1024;

// Reads up to `limit` bytes; one byte more is asked for, so that a file that grew since it was
// looked at is seen as too large.
void readBounded(QFile& file, qint64 limit, Beyond beyond, Read& result) {
  const qint64 wanted = beyond == Beyond::Refuse ? limit + 1 : limit;
  QByteArray bytes;
  bytes.reserve(std::min(result.size, wanted));
  while (bytes.size() < wanted) {
    const qint64 n = std::min(kChunk, wanted - bytes.size());
    const qsizetype at = bytes.size();
    bytes.resize(at + n);
    const qint64 got = file.read(bytes.data() + at, n);
    if (got < 0) {
      result.status = Read::Status::Unreadable;
      result.reason = file.errorString();
      return;
    }
    bytes.resize(at + got);
    if (got == 0) break;
  }
  if (bytes.size() > limit) {
    result.status = Read::Status::TooLarge;
    return;
  }
  result.bytes = std::move(bytes);
  result.status = Read::Status::Read;
}

}  // namespace

Read read(const QString& path, qint64 limit, Beyond beyond) {
  Read result;
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) return result;
  // A directory, a device node or a pipe: opening a pipe alone could wait for good.
  if (!info.isFile()) {
    result.status = Read::Status::NotRegular;
    result.reason = QStringLiteral("it is not a regular file");
    return result;
  }
  result.size = info.size();
  if (beyond == Beyond::Refuse && result.size > limit) {
    result.status = Read::Status::TooLarge;
    return result;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.status = Read::Status::Unreadable;
    result.reason = file.errorString();
    return result;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (std::min(result.size, limit) < kReadOnThisThread || !app ||
      app->thread() != QThread::currentThread()) {
    readBounded(file, limit, beyond, result);
    return result;
  }
  // The file and the result are this thread's again once the reader has been waited for.
  const std::unique_ptr<QThread> reader(
      QThread::create([&] { readBounded(file, limit, beyond, result); }));
  QEventLoop loop;
  QObject::connect(reader.get(), &QThread::finished, &loop, &QEventLoop::quit);
  reader->start();
  // Returns at once when the application is quitting; the read is then awaited below.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  reader->wait();
  return result;
}

QString firmwareTooLargeText(const QString& fileName, qint64 size) {
  return QStringLiteral(
             "The file \"%1\" (%2 bytes) is larger than the device can take: an upload "
             "announces its size in 32 bits, so at most %3 bytes (4 GiB less one).")
      .arg(fileName)
      .arg(size)
      .arg(kLargestFirmware);
}

}  // namespace inputfile
