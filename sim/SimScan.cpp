// The device's display side: the scan request, columns of the test picture sent ahead of the
// acknowledgements within a window, and the cancel.
#include <algorithm>
#include <string>

#include "SimInternal.h"
#include "link/Wire.h"

namespace sim {

std::uint8_t testPicturePixel(int x, int y) {
  // Blue bands down the screen, green bands across it and diagonal red stripes: every cell of
  // 100 x 60 pixels holds all four red levels, so the 800 x 480 screen holds all 256 values.
  const auto ux = static_cast<unsigned>(x);
  const auto uy = static_cast<unsigned>(y);
  const unsigned blue = (uy / 60) % 8;
  const unsigned green = (ux / 100) % 8;
  const unsigned red = ((ux + uy) / 16) % 4;
  return static_cast<std::uint8_t>((blue << 5) | (green << 2) | red);
}

void DeviceSimulator::Impl::startScan(const Bytes& request) {
  scanX = wire::readLe16(&request[1]);
  scanY = wire::readLe16(&request[3]);
  scanW = wire::readLe16(&request[5]);
  scanH = wire::readLe16(&request[7]);
  if (request[9] != 0)
    violation("scan request ends with " + detail::hexByte(request[9]) + ", not 0");
  stats.scanAcks = 0;
  columnsSent = 0;
  columnsAcked = 0;

  emit({static_cast<std::uint8_t>(config.scanStatus), 0, 0, 0}, Micros{0}, false);
  if (config.scanStatus != 0) return;
  mode = Mode::kScan;
  pumpColumns();
}

void DeviceSimulator::Impl::acknowledge(std::size_t count) {
  stats.scanAcks += count;
  columnsAcked += static_cast<long>(count);
  pumpColumns();
}

void DeviceSimulator::Impl::pumpColumns() {
  const long window = std::max(1, config.scanWindow);
  while (columnsSent < scanW && columnsSent - columnsAcked < window) {
    if (config.scanSilentAt >= 0 && columnsSent >= config.scanSilentAt) break;
    emit(column(columnsSent), Micros{0}, false);
    ++columnsSent;
  }
  if (columnsSent >= scanW && columnsAcked >= scanW) mode = Mode::kIdle;
}

DeviceSimulator::Impl::Bytes DeviceSimulator::Impl::column(long index) const {
  const std::size_t height = static_cast<std::size_t>(scanH);
  const std::size_t length = (height + wire::kScanColumnHeader + 3) / 4 * 4;
  Bytes payload(length, 0);
  const long number = index == config.scanOutOfOrderAt ? index + 1 : index;
  wire::writeLe16(payload.data(), static_cast<std::uint16_t>(number));
  const int x = scanX + static_cast<int>(index);
  for (std::size_t j = 0; j < height; ++j) {
    payload[wire::kScanColumnHeader + j] = testPicturePixel(x, scanY + static_cast<int>(j));
  }
  if (index == config.scanWrongLengthAt) payload.resize(length >= 8 ? length - 4 : length + 4);
  return payload;
}

}  // namespace sim
