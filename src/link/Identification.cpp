/*
 * Formats version and model numbers as one line of text; the record overload picks them from
 * offsets 1, 4 and 6 and passes them on.
 */
#include "link/Identification.h"

#include <cstdio>

#include "link/Wire.h"

std::string identificationText(std::uint8_t lanVersion, std::uint16_t model,
                               std::int16_t softwareVersion) {
  char text[48];
  // Widening through int32_t keeps the sign: -1 prints as FFFFFFFF.
  const auto sw32 = static_cast<std::uint32_t>(static_cast<std::int32_t>(softwareVersion));
  std::snprintf(text, sizeof text, "LAN V%02X; ZAQ%04X V%03X", static_cast<unsigned>(lanVersion),
                static_cast<unsigned>(model), static_cast<unsigned>(sw32));
  return text;
}

std::string identificationText(const std::uint8_t* record) {
  return identificationText(record[1], wire::readLe16(record + 4),
                            static_cast<std::int16_t>(wire::readLe16(record + 6)));
}
