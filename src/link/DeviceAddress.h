#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "HOST", "HOST:PORT" (port 1..65535), or an IPv6 address: bare ("::1", no port) or in brackets
// ("[::1]", "[::1]:PORT"). HOST is a name or an IPv4 address. False when the text is not such an
// address; host and port are then unchanged. Without a port, port keeps its value.
bool parseDeviceAddress(std::string_view text, std::string& host, std::uint16_t& port);

// The address as a user types it back: "HOST:PORT", an IPv6 host in brackets ("[::1]:PORT") so
// that its colons stay apart from the port's.
std::string deviceAddressText(std::string_view host, std::uint16_t port);
