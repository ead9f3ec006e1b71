/*
 * Converts one pixel byte to RGB through the compile-time table.
 */
#include "display/DevicePixelColor.h"

namespace display {

Rgb DevicePixelColor(std::uint8_t pixel) { return kDevicePixelTable[pixel]; }

}  // namespace display
