// zaqsim: the device simulator as a program of its own, for the demo and manual runs.
//   zaqsim --port N [--probe 85|90] [--lan V] [--model M] [--software V] [--latency-us N]
//          [--no-recordings]
// Serves on 127.0.0.1 until SIGINT or SIGTERM (Ctrl-C on Windows) and prints one line per command
// received. The recorder holds the demo recordings (Recordings.h) unless --no-recordings is given.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceSimulator.h"
#include "Recordings.h"
#include "StopSignal.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: zaqsim --port N [--probe 85|90] [--lan V] [--model M] [--software V]\n"
               "              [--latency-us N] [--no-recordings]\n"
               "  numbers may be decimal or 0x-prefixed hexadecimal\n"
               "  --latency-us N   every answer leaves N microseconds after its command\n"
               "  --no-recordings  the recorder's list is empty (default: four demo recordings)\n");
}

// Takes the whole text or nothing: an empty text, trailing characters, an overflow and a value
// outside low to high all fail. errno is cleared first because strtol sets it on overflow but does
// not reset it. Base 0 reads the base from the prefix, so 0x10 is 16. The value is overwritten
// even on failure.
bool parseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Shows at most 16 bytes in hexadecimal, but the count is that of the whole command; a longer one
// ends in dots.
std::string describe(const std::vector<std::uint8_t>& command) {
  std::string line =
      "command " + std::to_string(command.size()) + (command.size() == 1 ? " byte:" : " bytes:");
  constexpr std::size_t kShown = 16;
  // Room for a space, two digits and the terminator.
  char hex[4];
  for (std::size_t i = 0; i < command.size() && i < kShown; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", command[i]);
    line += hex;
  }
  if (command.size() > kShown) line += " ...";
  return line;
}

}  // namespace

// Exits with 0 after a stop or the help, 1 when it cannot listen and 2 for a bad command line.
int main(int argc, char** argv) {
  constexpr long kMaxLatencyUs = 10'000'000;
  // -1 marks a missing --port, since 0 is a valid value that asks for a free port.
  long port = -1;
  bool recordings = true;
  sim::SimConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage();
      return 0;
    }
    // Handled before the value is fetched; every option below takes the next argument as its
    // value.
    if (option == "--no-recordings") {
      recordings = false;
      continue;
    }
    long value = 0;
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    const char* argument = argv[++i];
    // Each branch tests the name and the range together, so an unknown option and a value out of
    // range both reach the one error message at the end.
    if (option == "--port" && parseNumber(argument, 0, 65535, value)) {
      port = value;
    } else if (option == "--probe" && parseNumber(argument, 0, 255, value)) {
      config.probeAnswer = static_cast<int>(value);
    } else if (option == "--lan" && parseNumber(argument, 0, 255, value)) {
      config.lanVersion = static_cast<std::uint8_t>(value);
    } else if (option == "--model" && parseNumber(argument, 0, 0xFFFF, value)) {
      config.model = static_cast<std::uint16_t>(value);
    } else if (option == "--software" && parseNumber(argument, -32768, 0xFFFF, value)) {
      // Accepts the signed and the unsigned form of the same 16 bits: -1 and 0xFFFF both store -1.
      config.softwareVersion = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    } else if (option == "--latency-us" && parseNumber(argument, 0, kMaxLatencyUs, value)) {
      config.latencyUs = static_cast<int>(value);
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

  if (recordings) config.recordings = sim::demoRecordings();

  // Before the simulator's thread starts, so that only the wait below hears a stop.
  sim::holdStopRequests();

  sim::DeviceSimulator simulator(config);
  // Set before start(), so that the first command is printed too. Flushing each line shows it at
  // once even when the output goes to a pipe or a file.
  simulator.setCommandListener([](const std::vector<std::uint8_t>& command) {
    std::printf("%s\n", describe(command).c_str());
    std::fflush(stdout);
  });
  // The range check on --port makes this narrowing lossless.
  if (!simulator.start(static_cast<std::uint16_t>(port))) {
    std::fprintf(stderr, "zaqsim: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  // Prints the port in use, which with --port 0 is the one the system chose.
  std::printf("zaqsim listening on 127.0.0.1:%u\n", static_cast<unsigned>(simulator.port()));
  std::fflush(stdout);

  // The main thread only waits here; the simulator serves from its own thread until stop().
  sim::waitForStop();
  simulator.stop();
  return 0;
}
