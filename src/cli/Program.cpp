/*
 * Gives the program's name, and the version the build defines.
 */
#include "cli/Program.h"

#ifndef VIV_VERSION
#error "VIV_VERSION comes from the project version in CMake"
#endif

QString programName() { return QStringLiteral("viv71"); }

QString programVersion() { return QStringLiteral(VIV_VERSION); }
