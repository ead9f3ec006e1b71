// The PC's audio outputs for the live view, through Qt Multimedia (Linux).
#include <QAudioDevice>
#include <QMediaDevices>

#include "window/Main_eng.h"

QStringList TFMain::audioOutputNames() {
  QStringList names;
  for (const QAudioDevice& device : QMediaDevices::audioOutputs()) names << device.description();
  return names;
}
