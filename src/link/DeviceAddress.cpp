#include "link/DeviceAddress.h"

#include <charconv>

bool parseDeviceAddress(std::string_view text, std::string& host, std::uint16_t& port) {
  const auto colon = text.rfind(':');
  const std::string_view name = colon == std::string_view::npos ? text : text.substr(0, colon);
  if (name.empty()) return false;
  std::uint16_t parsedPort = port;
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value == 0 || value > 65535) {
      return false;
    }
    parsedPort = static_cast<std::uint16_t>(value);
  }
  host.assign(name);
  port = parsedPort;
  return true;
}
