// The state of the "Update Software" page: the chosen file and the figure the upload shows.
#pragma once

#include <QString>
#include <cstdint>

#include "app/ThrottledUpdate.h"

class QLabel;
class QProgressBar;

class UploadState {
 public:
  // The file chosen with File > Open on this page.
  QString FirmwarePath;
  // What "Bytes sent:" shows: the bytes sent so far, or the device's busy answers counted on top
  // of them, or the erase ticks while the device clears its memory.
  std::int64_t shownCount = 0;
  // From the announcement to the end of the transfer: closing then asks first, since an upload
  // cut short can leave the device without working software.
  bool running = false;

  // Shows shownCount and the bar now.
  void show(QLabel* bytes, QProgressBar* bar, int barValue);
  // Shows them within the next few tens of milliseconds: an upload sends thousands of blocks a
  // second.
  void showSoon(QLabel* bytes, QProgressBar* bar, int barValue);
  // Shows the latest figures now (at the end, and before the label is read back).
  void flush() { display_.flush(); }

 private:
  ThrottledUpdate display_;
};
