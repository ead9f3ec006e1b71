// zaqsim: the device simulator as a program of its own, for the demo and manual runs.
//   zaqsim --port N [--probe 85|90] [--lan V] [--model M] [--software V]
// Serves on 127.0.0.1 until SIGINT or SIGTERM and prints one line per command received.

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceSimulator.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: zaqsim --port N [--probe 85|90] [--lan V] [--model M] [--software V]\n"
               "  numbers may be decimal or 0x-prefixed hexadecimal\n");
}

bool parseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

std::string describe(const std::vector<std::uint8_t>& command) {
  std::string line =
      "command " + std::to_string(command.size()) + (command.size() == 1 ? " byte:" : " bytes:");
  constexpr std::size_t kShown = 16;
  char hex[4];
  for (std::size_t i = 0; i < command.size() && i < kShown; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", command[i]);
    line += hex;
  }
  if (command.size() > kShown) line += " ...";
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  long port = -1;
  sim::SimConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage();
      return 0;
    }
    long value = 0;
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    const char* argument = argv[++i];
    if (option == "--port" && parseNumber(argument, 0, 65535, value)) {
      port = value;
    } else if (option == "--probe" && parseNumber(argument, 0, 255, value)) {
      config.probeAnswer = static_cast<int>(value);
    } else if (option == "--lan" && parseNumber(argument, 0, 255, value)) {
      config.lanVersion = static_cast<std::uint8_t>(value);
    } else if (option == "--model" && parseNumber(argument, 0, 0xFFFF, value)) {
      config.model = static_cast<std::uint16_t>(value);
    } else if (option == "--software" && parseNumber(argument, -32768, 0xFFFF, value)) {
      config.softwareVersion = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    } else {
      std::fprintf(stderr, "zaqsim: bad option or value: %s %s\n", option.c_str(), argument);
      usage();
      return 2;
    }
  }
  if (port < 0) {
    usage();
    return 2;
  }

  // Block the signals before the simulator's thread starts so that only sigwait receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  sim::DeviceSimulator simulator(config);
  simulator.setCommandListener([](const std::vector<std::uint8_t>& command) {
    std::printf("%s\n", describe(command).c_str());
    std::fflush(stdout);
  });
  if (!simulator.start(static_cast<std::uint16_t>(port))) {
    std::fprintf(stderr, "zaqsim: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  std::printf("zaqsim listening on 127.0.0.1:%u\n", static_cast<unsigned>(simulator.port()));
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  simulator.stop();
  return 0;
}
