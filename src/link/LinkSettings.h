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
  int retryMs = 250;        // the pause before connecting again: four tries a second
  int keepAliveMs = 30000;  // a probe this often while nothing else talks
};
