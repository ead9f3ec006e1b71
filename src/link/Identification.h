// The device identification text shown in the window and read by the firmware checks.
#pragma once

#include <cstdint>
#include <string>

// "LAN V" + 2 hex digits, "; ZAQ" + 4 hex digits, " V" + at least 3 hex digits (upper case).
// A negative software version prints as the 8-digit form of its 32-bit value.
std::string identificationText(std::uint8_t lanVersion, std::uint16_t model,
                               std::int16_t softwareVersion);

// Decodes an 8-byte identification record (the caller guarantees 8 readable bytes).
std::string identificationText(const std::uint8_t* record);
