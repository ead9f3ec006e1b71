#include "device/StreamFile.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <cstdint>

namespace {

// Writes `size` bytes, as `contents(file)` hands them over, into a temporary file beside path
// and renames that over path only when all of them are in it. Unbuffered, so that every failing
// write shows here with its reason: with a buffer, the last piece would only be written by the
// flush inside commit(), and Qt 6.4's commit() renames the file even when that flush fails.
template <class Contents>
bool saveWhole(const QString& path, qint64 size, Contents&& contents, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    *error = file.errorString();
    return false;
  }
  if (!contents(file)) {
    *error = file.errorString();
    file.cancelWriting();
    return false;
  }
  return commitWhole(file, size, error);
}

}  // namespace

bool writeWhole(QSaveFile& file, const char* data, qint64 n) {
  while (n > 0) {
    const qint64 written = file.write(data, n);
    if (written <= 0) return false;
    data += written;
    n -= written;
  }
  return true;
}

bool commitWhole(QSaveFile& file, qint64 size, QString* error) {
  const bool written = file.flush() && file.error() == QFileDevice::NoError;
  if (written && file.size() != size) {
    *error = QStringLiteral("only %1 of %2 bytes were written").arg(file.size()).arg(size);
  } else if (written && file.commit()) {
    return true;
  } else {
    *error = file.errorString();
  }
  // Not committed: the older file stays, and the temporary one goes with `file`.
  file.cancelWriting();
  return false;
}

bool saveStreamToFile(const recorder::FileStream& stream, const QString& path, QString* error) {
  const auto contents = [&stream](QSaveFile& file) {
    // Piece by piece from the stream's own memory: no second whole copy of a large recording.
    return stream.forEachChunk([&file](const std::uint8_t* data, std::size_t n) {
      return writeWhole(file, reinterpret_cast<const char*>(data), static_cast<qint64>(n));
    });
  };
  return saveWhole(path, static_cast<qint64>(stream.size()), contents, error);
}

bool saveBytesToFile(const QByteArray& bytes, const QString& path, QString* error) {
  const auto contents = [&bytes](QSaveFile& file) {
    return writeWhole(file, bytes.constData(), bytes.size());
  };
  return saveWhole(path, bytes.size(), contents, error);
}

bool saveImageToFile(const QImage& image, const QString& path, const char* format, QString* error) {
  // Encoded in memory first, then saved whole or not at all like every other file, so that a
  // full disk neither leaves half a picture nor hides its reason.
  QByteArray encoded;
  QBuffer buffer(&encoded);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) {
    *error = writer.errorString();
    return false;
  }
  return saveBytesToFile(encoded, path, error);
}
