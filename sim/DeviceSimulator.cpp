// The server side of the simulator: the listening socket and the one client connection, and the
// state machine that cuts the command stream into commands and hands each to its device side.
// The answers' framing and write timing are in SimOutput.cpp.
#include "DeviceSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "SimInternal.h"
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
// The thread sleeps until the next write is due; the default timer slack of 50 us would add
// that much to every delayed answer. Waking takes tens of microseconds on a virtual machine, so
// the thread wakes this much early and polls for the rest.
constexpr unsigned long kTimerSlackNs = 1000;
constexpr Micros kFinalSpin{40};

}  // namespace

// ---- Thread and sockets -------------------------------------------------------------------------

void DeviceSimulator::Impl::run() {
  ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  Bytes buffer(kReadChunk);
  while (!stopping) {
    pollfd fds[3] = {{wakeRead.get(), POLLIN, 0}, {listenFd.get(), POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 2;
    timespec wait{};
    timespec* timeout = nullptr;
    if (client) {
      fds[2] = {client.get(), POLLIN, 0};
      count = 3;
      if (!out.empty()) {
        const auto now = Clock::now();
        if (now >= due) {
          fds[2].events |= POLLOUT;  // only reached when the last write would have blocked
        } else {
          const auto sleep = due - now - kFinalSpin;
          const auto ns = std::max<long long>(
              0, std::chrono::duration_cast<std::chrono::nanoseconds>(sleep).count());
          wait.tv_sec = static_cast<time_t>(ns / 1000000000);
          wait.tv_nsec = static_cast<long>(ns % 1000000000);
          timeout = &wait;
        }
      }
    }
    if (::ppoll(fds, count, timeout, nullptr) < 0 && errno != EINTR) break;
    if (stopping) break;
    if (count == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) readClient(buffer);
    if (fds[1].revents & POLLIN) acceptClient();
    if (client) flush();
    topUpFlood();
  }
  closeClient();
}

void DeviceSimulator::Impl::acceptClient() {
  detail::Fd accepted(::accept4(listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!accepted) return;
  const int on = 1;
  ::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::lock_guard lock(mutex);
  client = std::move(accepted);  // a second client replaces the first, as on the device
  ++stats.connections;
  resetSession();
}

void DeviceSimulator::Impl::readClient(Bytes& buffer) {
  const ssize_t n = ::recv(client.get(), buffer.data(), buffer.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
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
  detail::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return false;
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 4) != 0) {
    return false;
  }
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;

  impl_->wakeRead.reset(pipeFds[0]);
  impl_->wakeWrite.reset(pipeFds[1]);
  impl_->listenFd = std::move(listener);
  impl_->port = ntohs(address.sin_port);
  impl_->stopping = false;
  impl_->thread = std::thread([this] { impl_->run(); });
  return true;
}

void DeviceSimulator::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->stopping = true;
  const char wake = 1;
  [[maybe_unused]] const ssize_t n = ::write(impl_->wakeWrite.get(), &wake, 1);
  impl_->thread.join();
  impl_->listenFd.reset();
  impl_->wakeRead.reset();
  impl_->wakeWrite.reset();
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
  if (impl_->client) ::shutdown(impl_->client.get(), SHUT_RDWR);
}

void DeviceSimulator::resetConnection() {
  std::lock_guard lock(impl_->mutex);
  // Disconnecting a connected TCP socket sends a reset at once; on loopback the program's end
  // has taken it before the call returns. The thread then reads the end and closes the socket.
  if (!impl_->client) return;
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(impl_->client.get(), &unspecified, sizeof unspecified);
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
