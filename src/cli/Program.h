// The program's name and version as --version prints them and every message names them.
#pragma once

#include <QString>

QString programName();
QString programVersion();
