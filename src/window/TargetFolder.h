// Where the Recorder's copies go at first, and which drive (volume) holds a folder.
#pragma once

#include <QString>
#include <QStringList>

// The folder the program was started in, unless that is a place for programs and not for the
// user's files (the system's folders, the program's own folder, or one it cannot write to):
// then the user's Documents, else the home folder.
QString defaultTargetFolder();

// The index in roots of the drive that holds path (the longest root it starts with, letters of
// a drive compared without case); -1 when none does.
int driveHolding(const QStringList& roots, const QString& path);
