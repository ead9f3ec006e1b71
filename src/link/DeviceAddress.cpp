#include "link/DeviceAddress.h"

#include <algorithm>
#include <charconv>

namespace {

bool parsePort(std::string_view digits, std::uint16_t& port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value == 0 || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool looksLikeIpv6(std::string_view text) {
  return !text.empty() && std::count(text.begin(), text.end(), ':') >= 2 &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                  c == ':' || c == '.' || c == '%' || c == '_' || (c >= 'g' && c <= 'z');
         });
}

}  // namespace

bool parseDeviceAddress(std::string_view text, std::string& host, std::uint16_t& port) {
  std::string_view name;
  std::uint16_t parsedPort = port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    name = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!looksLikeIpv6(name)) return false;
    if (!rest.empty() && (rest.front() != ':' || !parsePort(rest.substr(1), parsedPort)))
      return false;
  } else if (std::count(text.begin(), text.end(), ':') >= 2) {
    // More than one colon: an IPv6 address, which takes a port only in brackets.
    if (!looksLikeIpv6(text)) return false;
    name = text;
  } else {
    const auto colon = text.rfind(':');
    name = colon == std::string_view::npos ? text : text.substr(0, colon);
    if (colon != std::string_view::npos && !parsePort(text.substr(colon + 1), parsedPort))
      return false;
  }
  if (name.empty()) return false;
  host.assign(name);
  port = parsedPort;
  return true;
}
