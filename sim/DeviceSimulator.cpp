// The server side of the simulator: the listening socket and the one client connection, and the
// state machine that cuts the command stream into commands and hands each to its device side.
// The answers' framing and write timing are in SimOutput.cpp.
#include "DeviceSimulator.h"

#include <algorithm>
#include <cstdio>

#include "SimInternal.h"
#include "SimSocket.h"
#include "link/Wire.h"

namespace sim {

namespace detail {

std::string hexByte(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

}  // namespace detail

namespace {

using detail::Clock;
using detail::Micros;

constexpr std::size_t kReadChunk = 65536;
// The thread sleeps until the next write is due (with precise timers). Waking takes tens of
// microseconds on a virtual machine, so the thread wakes this much early and polls for the rest.
constexpr Micros kFinalSpin{40};

}  // namespace

// ---- Thread and sockets -------------------------------------------------------------------------

void DeviceSimulator::Impl::run() {
  net::preciseTimers();
  Bytes buffer(kReadChunk);
  while (!stopping) {
    net::PollEntry entries[3] = {{waker.handle()}, {listening.get()}, {}};
    std::size_t count = 2;
    std::optional<std::chrono::nanoseconds> timeout;
    if (client) {
      entries[2] = {client.get()};
      count = 3;
      if (!out.empty()) {
        const auto now = Clock::now();
        if (now >= due) {
          entries[2].wantWrite = true;  // only reached when the last write would have blocked
        } else {
          timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now - kFinalSpin);
        }
      }
    }
    if (!net::poll(entries, count, timeout)) break;
    if (stopping) break;
    if (count == 3 && entries[2].readable) readClient(buffer);
    if (entries[1].readable) acceptClient();
    if (client) flush();
    topUpFlood();
  }
  closeClient();
}

void DeviceSimulator::Impl::acceptClient() {
  net::Socket accepted = net::acceptClient(listening);
  if (!accepted) return;
  std::lock_guard lock(mutex);
  client = std::move(accepted);  // a second client replaces the first, as on the device
  ++stats.connections;
  resetSession();
}

void DeviceSimulator::Impl::readClient(Bytes& buffer) {
  const long n = net::receive(client, buffer.data(), buffer.size());
  if (n == net::kWouldBlock) return;
  if (n <= 0) {
    closeClient();
    return;
  }
  CommandListener notify;
  std::vector<Bytes> commands;
  {
    std::lock_guard lock(mutex);
    readTime = Clock::now();
    if (config.dropOnNextCommand || config.dropNextCommands > 0) {
      if (config.dropOnNextCommand) {
        config.dropOnNextCommand = false;
      } else {
        --config.dropNextCommands;
      }
      client.reset();
      resetSession();
      return;
    }
    consume(buffer.data(), static_cast<std::size_t>(n));
    commit();
    flooding = config.flood;
    commands.swap(toNotify);
    notify = listener;
  }
  if (notify) {
    for (const auto& command : commands) notify(command);
  }
}

void DeviceSimulator::Impl::closeClient() {
  std::lock_guard lock(mutex);
  client.reset();
  resetSession();
}

// A new or lost connection ends whatever operation was under way.
void DeviceSimulator::Impl::resetSession() {
  mode = Mode::kIdle;
  recorder = Recorder::kNone;
  resetSlots();
  current.clear();
  need = 0;
  round.clear();
  out.clear();
  flooding = false;
}

// ---- Command stream ----------------------------------------------------------------------------

void DeviceSimulator::Impl::consume(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    if (current.empty()) {
      const std::uint8_t first = data[at];
      if (mode == Mode::kScan && first == wire::kScanAck) {
        // Zeros of one read form one acknowledgement entry.
        std::size_t run = 1;
        while (at + run < size && data[at + run] == wire::kScanAck) ++run;
        logCommand(Bytes(run, wire::kScanAck));
        acknowledge(run);
        at += run;
        continue;
      }
      startCommand(first);
    }
    const std::size_t take = std::min(need - current.size(), size - at);
    current.insert(current.end(), data + at, data + at + take);
    at += take;
    if (current.size() == need) {
      Bytes command;
      command.swap(current);
      logCommand(command);
      complete(command);
    }
  }
}

void DeviceSimulator::Impl::startCommand(std::uint8_t first) {
  // The program only ever sends blocks during an upload and acknowledgements or a cancel during
  // a scan; anything else means it has given the operation up, so the byte starts a new command.
  if (mode == Mode::kUpload && first < wire::kBlockHeaderFlag) endUpload();
  if (mode == Mode::kScan && first != wire::kCmdScanCancel) mode = Mode::kIdle;

  if (mode == Mode::kUpload) {
    need = blockSize();
  } else if (first == wire::kCmdAnnounceSoftware || first == wire::kCmdAnnounceLan) {
    need = wire::kAnnounceSize;
  } else if (first == wire::kCmdScan) {
    need = wire::kScanRequestSize;
  } else if (first == wire::kRecorderStart ||
             (first == wire::kRecorderNext && recorder != Recorder::kNone)) {
    // A zero is a recorder request only inside a recorder session; elsewhere it stays the
    // one-byte unknown command it always was (a late scan acknowledgement, for instance).
    need = wire::kRecorderCommandSize;
  } else if (first == wire::kCmdSlotWrite) {
    need = wire::kSlotWriteSize;
  } else {
    need = 1;
  }
}

void DeviceSimulator::Impl::logCommand(Bytes command) {
  if (listener) toNotify.push_back(command);
  ++logTotal;
  while (!log.empty() && log.size() >= config.commandLogLimit) log.pop_front();
  if (config.commandLogLimit > 0) log.push_back(std::move(command));
}

void DeviceSimulator::Impl::complete(const Bytes& command) {
  if (mode == Mode::kUpload) {
    handleBlock(command);
    return;
  }
  if (mode == Mode::kScan) {  // only a cancel reaches here
    ++stats.scanCancels;
    mode = Mode::kIdle;
    return;
  }
  if ((command[0] == wire::kRecorderStart || command[0] == wire::kRecorderNext) &&
      command.size() == wire::kRecorderCommandSize) {
    handleRecorder(command);
    return;
  }
  switch (command[0]) {
    case wire::kCmdProbe:
      handleProbe();
      break;
    case wire::kCmdIdentify:
      handleIdentify();
      break;
    case wire::kCmdAnnounceSoftware:
    case wire::kCmdAnnounceLan:
      recorder = Recorder::kNone;
      startUpload(command[0], wire::readLe32(&command[1]));
      break;
    case wire::kCmdScan:
      recorder = Recorder::kNone;
      startScan(command);
      break;
    case wire::kCmdScanCancel:
      ++stats.scanCancels;
      break;
    case wire::kCmdSlotRead:
      handleSlotRead();
      break;
    case wire::kCmdSlotWrite:
      handleSlotWrite(command);
      break;
    default:
      violation("unknown command " + detail::hexByte(command[0]));
      break;
  }
}

// ---- Public interface --------------------------------------------------------------------------

DeviceSimulator::DeviceSimulator(SimConfig config) : impl_(std::make_unique<Impl>(config)) {}

DeviceSimulator::~DeviceSimulator() { stop(); }

bool DeviceSimulator::start(std::uint16_t port) {
  if (impl_->thread.joinable()) return false;
  net::Socket listener = net::listenOnLoopback(port);
  if (!listener) return false;
  const std::uint16_t bound = net::localPort(listener);
  if (bound == 0 || !impl_->waker.open()) return false;

  impl_->listening = std::move(listener);
  impl_->port = bound;
  impl_->stopping = false;
  impl_->thread = std::thread([this] { impl_->run(); });
  return true;
}

void DeviceSimulator::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->stopping = true;
  impl_->waker.wake();
  impl_->thread.join();
  impl_->listening.reset();
  impl_->waker.close();
}

std::uint16_t DeviceSimulator::port() const { return impl_->port; }

SimConfig DeviceSimulator::config() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->config;
}

void DeviceSimulator::setConfig(const SimConfig& config) {
  std::lock_guard lock(impl_->mutex);
  impl_->config = config;
}

void DeviceSimulator::dropConnection() {
  std::lock_guard lock(impl_->mutex);
  // The thread sees the end of the stream, closes the socket and forgets the session.
  if (impl_->client) net::shutdownBoth(impl_->client);
}

void DeviceSimulator::resetConnection() {
  std::lock_guard lock(impl_->mutex);
  // On loopback the program's end has taken the reset before the call returns. The thread then
  // reads the end and closes the socket.
  if (impl_->client) net::resetConnection(impl_->client);
}

std::vector<std::vector<std::uint8_t>> DeviceSimulator::commandLog() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->log.begin(), impl_->log.end()};
}

std::size_t DeviceSimulator::commandCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->logTotal;
}

void DeviceSimulator::clearLog() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
  impl_->logTotal = 0;
}

SimStats DeviceSimulator::stats() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stats;
}

std::vector<std::uint8_t> DeviceSimulator::uploadedFile() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->uploadFile;
}

int DeviceSimulator::uploadKind() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->uploadKind;
}

std::vector<std::uint8_t> DeviceSimulator::uploadedName() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->uploadName;
}

void DeviceSimulator::setCommandListener(CommandListener listener) {
  std::lock_guard lock(impl_->mutex);
  impl_->listener = std::move(listener);
}

}  // namespace sim
