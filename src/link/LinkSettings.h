// Where the device is and how long to wait for it (the form's TCPC component).
#pragma once

#include <cstdint>
#include <string>

#include "link/Wire.h"

struct LinkSettings {
  std::string host = wire::kDefaultHost;
  std::uint16_t port = wire::kDefaultPort;
  int connectTimeoutMs = wire::kConnectTimeoutMs;
  int readTimeoutMs = wire::kReadTimeoutMs;
  bool useNagle = false;
  // A probe goes out this often while nothing else talks (the keep-alive).
  int keepAliveMs = 30000;
};
