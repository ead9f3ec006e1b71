// The state of a display scan: the columns counted and acknowledged, and what the page shows.
#pragma once

#include "app/ThrottledUpdate.h"

class QLabel;
class QProgressBar;

class ScanState {
 public:
  int counted = 0;        // columns received in order; "Column:" shows it
  int acknowledged = -1;  // the count last acknowledged to the device; -1 before the first
  int height = 0;         // the height the scan was requested with

  // Shows the count and the bar within the next few tens of milliseconds: a label and a bar
  // that repaint for each of 800 columns cost the scan a third of its speed with the page shown.
  void showSoon(QLabel* column, QProgressBar* bar, int barValue);
  // Shows the count now (a restarted count, and before anybody reads the label).
  void showCount(QLabel* column);
  void flush() { display_.flush(); }

 private:
  ThrottledUpdate display_;
};
