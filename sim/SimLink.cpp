// The device's link side: the synchronisation probe (also the keep-alive) and the
// identification request.
#include "SimInternal.h"
#include "link/Wire.h"

namespace sim {

void DeviceSimulator::Impl::handleProbe() {
  ++stats.keepAlives;
  answer(config.probeAnswer);
}

void DeviceSimulator::Impl::handleIdentify() {
  if (config.identifySilent) return;
  Bytes record(wire::kIdentificationSize, 0);
  record[0] = wire::kRecIdentification;
  record[1] = config.lanVersion;
  wire::writeLe16(&record[4], config.model);
  wire::writeLe16(&record[6], static_cast<std::uint16_t>(config.softwareVersion));
  emit(std::move(record), Micros{0}, true);
}

}  // namespace sim
