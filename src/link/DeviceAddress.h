#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "HOST" or "HOST:PORT" (port 1..65535). False when the text is not such an address.
bool parseDeviceAddress(std::string_view text, std::string& host, std::uint16_t& port);
