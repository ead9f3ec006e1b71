// The progress line a command shows on a terminal: caption, percentage, bytes of the total, rate
// and time left.
#pragma once

#include <QString>

#include "device/DeviceOperation.h"

struct ProgressView {
  double bytesPerUnit = 1;  // what one of the operation's units is in bytes (0: no byte figures)
  // The upload's `done` is the window's figure (busy answers and erase ticks counted in it, the
  // last block counted whole): its bar says how much of the file went out.
  bool fromBar = false;
  bool caption = true;  // show the operation's caption
  QString subject = {};  // what the line is about, first ("Messung_01 (2 of 4)")
};

// seconds: how long the operation has run.
QString progressLine(const Progress& p, const ProgressView& view, double seconds);
