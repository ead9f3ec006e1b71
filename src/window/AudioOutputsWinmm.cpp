// The PC's audio outputs for the live view on Windows, through winmm's wave-out devices (Qt for
// Windows is built without Qt Multimedia).
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <cwchar>
#include <iterator>

#include "window/Main_eng.h"

QStringList TFMain::audioOutputNames() {
  QStringList names;
  const UINT count = waveOutGetNumDevs();
  for (UINT id = 0; id < count; ++id) {
    WAVEOUTCAPSW caps{};
    if (waveOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    // szPname is a fixed array that the driver may fill to its end without a terminator.
    const auto length = static_cast<qsizetype>(wcsnlen(caps.szPname, std::size(caps.szPname)));
    names << QString::fromWCharArray(caps.szPname, length);
  }
  return names;
}
