// Several recordings copied in turn (the window's selection, the command line's rows): which
// failure of one copy ends the run.
#pragma once

#include "device/DeviceOperation.h"

// A lost link, a silent device or a cancel end the run: each copy after it would meet the same
// cause (no connection, or a time-out's wait per recording on a link that is being rebuilt).
// A recording the device refuses or a file that could not be written concerns that copy only:
// the next one is copied.
inline bool endsSeveralCopies(const Outcome& outcome) {
  switch (outcome.ending) {
    case Outcome::Ending::LinkLost:
    case Outcome::Ending::TimedOut:
    case Outcome::Ending::Cancelled:
      return true;
    case Outcome::Ending::Done:
    case Outcome::Ending::Failed:
      return false;
  }
  return true;
}
