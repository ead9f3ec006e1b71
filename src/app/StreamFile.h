// Saving the memory stream to a file, whole or not at all.
#pragma once

#include <QString>

#include "recorder/FileStream.h"

// Writes the stream's bytes beside path and renames the result over it, so a failed save never
// leaves half a file nor destroys the file it would replace. On failure *error says why.
bool saveStreamToFile(const recorder::FileStream& stream, const QString& path, QString* error);
