// Saving the memory stream, or bytes already in memory, to a file, whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>

#include "recorder/FileStream.h"

// Writes the stream's bytes beside path and renames the result over it only once every byte has
// reached the file, so a failed save (a full disk, too large a file) never leaves half a file,
// nor a temporary one, nor destroys the file it would replace. On failure *error says why, in
// the system's words where it gives a reason.
bool saveStreamToFile(const recorder::FileStream& stream, const QString& path, QString* error);

// The same for bytes already in memory, such as an encoded image.
bool saveBytesToFile(const QByteArray& bytes, const QString& path, QString* error);

class QImage;
class QSaveFile;

// Encodes the image in format ("BMP", "PNG") in memory, then saves it like saveBytesToFile.
bool saveImageToFile(const QImage& image, const QString& path, const char* format, QString* error);

// For files written piece by piece (a recording as it arrives). Open the QSaveFile with
// QIODevice::Unbuffered, so that a failing write shows at once with its reason.
// Writes all n bytes, retrying a short write: a full disk first shows as a short write without a
// reason, and the write of the rest then fails with the system's one.
bool writeWhole(QSaveFile& file, const char* data, qint64 n);
// Renames the file over its target only when it holds `size` bytes and nothing failed; otherwise
// cancels it (the older file stays, the temporary one goes) and *error says why.
bool commitWhole(QSaveFile& file, qint64 size, QString* error);
