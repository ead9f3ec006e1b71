#include "app/StreamFile.h"

#include <QSaveFile>

bool saveStreamToFile(const recorder::FileStream& stream, const QString& path, QString* error) {
  QSaveFile file(path);
  bool written = file.open(QIODevice::WriteOnly);
  if (written) {
    // Piece by piece from the stream's own memory: no second whole copy of a large recording.
    written = stream.forEachChunk([&file](const std::uint8_t* data, std::size_t n) {
      return file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(n)) ==
             static_cast<qint64>(n);
    });
  }
  if (written && file.commit()) return true;
  *error = file.errorString();
  file.cancelWriting();
  return false;
}
