// What the program's start needs from its platform.
#pragma once

#include <QStringList>

// The command line as the user typed it: on Windows from its wide form, so that names in any
// script reach the program whatever the system's code page.
QStringList programArguments(int argc, char* argv[]);

// The window needs no console: on Windows a console that opened for this program alone (started
// from the Start menu or Explorer) is closed; one it shares with a shell stays.
void releaseOwnConsole();
