/*
 * Splits a typed device address into host and port, and joins the two again for display. The text
 * takes one of three routes: a leading bracket, two or more colons, or at most one colon. The
 * first two demand a well-formed IPv6 address, checked group by group. Results are gathered in
 * locals and reach the caller's variables only after every check has passed.
 */
#include "link/DeviceAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool parsePort(std::string_view digits, std::uint16_t& port) {
  unsigned value = 0;
  // from_chars takes no sign or leading blank here and stops at the first non-digit, so "80x" is
  // caught by end falling short and "70000" by the range check.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value == 0 || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isIpv4(std::string_view text) {
  int parts = 0;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || error != std::errc() ||
        end != part.data() + part.size() || value > 255)
      return false;
    ++parts;
    // The last part has no dot behind it: "1.2.3" ends here with 3 parts and fails, while "1.2.3."
    // fails above on its empty fourth part.
    if (dot == std::string_view::npos) return parts == 4;
    text.remove_prefix(dot + 1);
  }
}

// Groups of one to four hex digits between colons, the last one possibly a dotted IPv4 address
// (which stands for two groups). Empty text has no groups.
bool countGroups(std::string_view text, bool ipv4Tail, int& groups) {
  groups = 0;
  if (text.empty()) return true;
  for (;;) {
    const auto colon = text.find(':');
    const std::string_view group = text.substr(0, colon);
    if (colon == std::string_view::npos && ipv4Tail && group.find('.') != std::string_view::npos) {
      groups += 2;
      return isIpv4(group);
    }
    if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), isHex))
      return false;
    ++groups;
    if (colon == std::string_view::npos) return true;
    text.remove_prefix(colon + 1);
  }
}

// Eight groups, or fewer with one "::" standing for the zero groups left out; a zone may follow
// after "%" (fe80::1%eth0). Anything else with colons is no address, and no host name either.
bool isIpv6(std::string_view text) {
  const auto percent = text.find('%');
  if (percent != std::string_view::npos) {
    const std::string_view zone = text.substr(percent + 1);
    if (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        }))
      return false;
    text = text.substr(0, percent);
  }
  const auto gap = text.find("::");
  int head = 0;
  int tail = 0;
  if (gap == std::string_view::npos) return countGroups(text, true, head) && head == 8;
  // Searching from gap + 1 also catches ":::", where the second pair overlaps the first.
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  return countGroups(text.substr(0, gap), false, head) &&
         countGroups(text.substr(gap + 2), true, tail) && head + tail <= 7;
}

}  // namespace

bool parseDeviceAddress(std::string_view text, std::string& host, std::uint16_t& port) {
  std::string_view name;
  std::uint16_t parsedPort = port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:80" close is 4, so name becomes "::1" and rest ":80".
    name = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!isIpv6(name)) return false;
    if (!rest.empty() && (rest.front() != ':' || !parsePort(rest.substr(1), parsedPort)))
      return false;
  } else if (std::count(text.begin(), text.end(), ':') >= 2) {
    // More than one colon: an IPv6 address, which takes a port only in brackets.
    if (!isIpv6(text)) return false;
    name = text;
  } else {
    const auto colon = text.rfind(':');
    name = colon == std::string_view::npos ? text : text.substr(0, colon);
    if (colon != std::string_view::npos && !parsePort(text.substr(colon + 1), parsedPort))
      return false;
  }
  // Reached by empty text and by a port without a host, such as ":80".
  if (name.empty()) return false;
  host.assign(name);
  port = parsedPort;
  return true;
}

std::string deviceAddressText(std::string_view host, std::uint16_t port) {
  const bool ipv6 = host.find(':') != std::string_view::npos;
  std::string text;
  if (ipv6) text += '[';
  text += host;
  if (ipv6) text += ']';
  return text + ':' + std::to_string(port);
}
