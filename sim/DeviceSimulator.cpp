#include "DeviceSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "link/Wire.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// Long enough for the pieces of a split frame to travel as separate TCP segments.
constexpr Micros kSegmentGap{200};
// The broken length word must reach the program on its own, before the real frame follows,
// or the program's resynchronisation would discard both together.
constexpr Micros kBadLengthGap{20000};
constexpr std::size_t kReadChunk = 65536;
constexpr std::uint32_t kSegmentSeed = 0x5A51u;
constexpr int kNameBlocks = 3;
constexpr std::uint8_t kSequenceBit = 0x80;
constexpr std::uint8_t kPadding = 0xFF;
// A record 192's unused second word: a code the program would act on if it did not skip it.
constexpr std::uint8_t kSkipWordFiller = 7;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string hexByte(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

std::uint8_t sequenceHeader(std::uint32_t q) {
  return static_cast<std::uint8_t>(kSequenceBit | (q & 0x7F));
}

}  // namespace

std::uint8_t testPicturePixel(int x, int y) {
  // Blue bands down the screen, green bands across it and diagonal red stripes: every cell of
  // 100 x 60 pixels holds all four red levels, so the 800 x 480 screen holds all 256 values.
  const auto ux = static_cast<unsigned>(x);
  const auto uy = static_cast<unsigned>(y);
  const unsigned blue = (uy / 60) % 8;
  const unsigned green = (ux / 100) % 8;
  const unsigned red = ((ux + uy) / 16) % 4;
  return static_cast<std::uint8_t>((blue << 5) | (green << 2) | red);
}

struct DeviceSimulator::Impl {
  enum class Mode { kIdle, kUpload, kScan };

  // One answer frame as produced; `separate` keeps it out of packRecords' merging.
  struct Frame {
    std::vector<std::uint8_t> bytes;
    Micros gap{0};
    bool separate = false;
  };
  // One write to the socket, sent `gap` after the previous one has gone out.
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
    Micros gap{0};
  };

  explicit Impl(SimConfig c) : config(std::move(c)) {}

  // ---- Shared with the callers, under `mutex` ---------------------------------------------------
  mutable std::mutex mutex;
  SimConfig config;
  SimStats stats;
  std::vector<std::vector<std::uint8_t>> log;
  std::vector<std::uint8_t> uploadFile;
  std::vector<std::uint8_t> uploadName;
  int uploadKind = 0;
  CommandListener listener;
  Fd client;  // replaced only by the thread, and only under the mutex

  // ---- Lifecycle --------------------------------------------------------------------------------
  Fd listenFd;
  Fd wakeRead;
  Fd wakeWrite;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::uint16_t port = 0;

  // ---- The thread's own state (commands are parsed under the mutex) ----------------------------
  Mode mode = Mode::kIdle;
  std::vector<std::uint8_t> current;  // bytes of the command being received
  std::size_t need = 0;               // its full length
  std::uint32_t uploadSize = 0;
  std::uint32_t sequence = 1;
  int namesReceived = 0;
  int blockIndex = 0;
  std::uint32_t dataBlocks = 0;
  std::uint32_t expectedBlocks = 0;
  int scanX = 0, scanY = 0, scanW = 0, scanH = 0;
  long columnsSent = 0;
  long columnsAcked = 0;
  std::vector<Frame> round;  // answers to the bytes of the current read
  std::deque<Chunk> out;
  Clock::time_point due{};
  std::mt19937 segmentRandom{kSegmentSeed};
  std::vector<std::vector<std::uint8_t>> toNotify;

  void run();
  void acceptClient();
  void readClient(std::vector<std::uint8_t>& buffer);
  void closeClient();
  void resetSession();
  void flush();

  // Parsing, all under the mutex.
  void consume(const std::uint8_t* data, std::size_t size);
  void startCommand(std::uint8_t first);
  void complete(const std::vector<std::uint8_t>& command);
  void logCommand(std::vector<std::uint8_t> command);
  void violation(std::string text) { stats.violations.push_back(std::move(text)); }

  void startUpload(std::uint8_t kind, std::uint32_t size);
  std::size_t blockSize() const;
  void handleBlock(const std::vector<std::uint8_t>& block);
  void handleName(const std::vector<std::uint8_t>& block, int index);
  void handleData(const std::vector<std::uint8_t>& block, int index);
  void endUpload() { mode = Mode::kIdle; }

  void startScan(const std::vector<std::uint8_t>& request);
  void acknowledge(std::size_t count);
  void pumpColumns();
  std::vector<std::uint8_t> column(long index) const;

  void emit(std::vector<std::uint8_t> payload, Micros gap, bool general);
  void answer(int code, Micros gap = Micros{0});
  void commit();
};

// ---- Thread and sockets -------------------------------------------------------------------------

void DeviceSimulator::Impl::run() {
  std::vector<std::uint8_t> buffer(kReadChunk);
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
          const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now).count();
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
  }
  closeClient();
}

void DeviceSimulator::Impl::acceptClient() {
  Fd accepted(::accept4(listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!accepted) return;
  const int on = 1;
  ::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::lock_guard lock(mutex);
  client = std::move(accepted);  // a second client replaces the first, as on the device
  ++stats.connections;
  resetSession();
}

void DeviceSimulator::Impl::readClient(std::vector<std::uint8_t>& buffer) {
  const ssize_t n = ::recv(client.get(), buffer.data(), buffer.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    closeClient();
    return;
  }
  CommandListener notify;
  std::vector<std::vector<std::uint8_t>> commands;
  {
    std::lock_guard lock(mutex);
    if (config.dropOnNextCommand) {
      config.dropOnNextCommand = false;
      client.reset();
      resetSession();
      return;
    }
    consume(buffer.data(), static_cast<std::size_t>(n));
    commit();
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
  current.clear();
  need = 0;
  round.clear();
  out.clear();
}

void DeviceSimulator::Impl::flush() {
  while (!out.empty() && client) {
    if (Clock::now() < due) return;
    Chunk& chunk = out.front();
    const ssize_t n = ::send(client.get(), chunk.bytes.data() + chunk.offset,
                             chunk.bytes.size() - chunk.offset, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) closeClient();
      return;
    }
    chunk.offset += static_cast<std::size_t>(n);
    if (chunk.offset < chunk.bytes.size()) continue;
    out.pop_front();
    if (!out.empty()) due = Clock::now() + out.front().gap;
  }
}

// ---- Output ------------------------------------------------------------------------------------

void DeviceSimulator::Impl::emit(std::vector<std::uint8_t> payload, Micros gap, bool general) {
  if (config.silent) return;
  if (general && config.packRecords) {
    const std::uint8_t extra[] = {wire::kRecNoOp,  0, 0, 0, wire::kRecSkipWord, 0, 0, 0,
                                  kSkipWordFiller, 0, 0, 0};
    payload.insert(payload.begin(), std::begin(extra), std::end(extra));
  }
  if (config.badLengthOnce) {
    config.badLengthOnce = false;
    round.push_back({{7, 0, 0, 0, 0xA5, 0xC3, 0x5A, 0x3C}, gap, true});
    gap = kBadLengthGap;
  }
  Frame frame{std::vector<std::uint8_t>(wire::kFrameHeaderSize + payload.size()), gap, false};
  wire::writeLe32(frame.bytes.data(), static_cast<std::uint32_t>(frame.bytes.size()));
  std::copy(payload.begin(), payload.end(), frame.bytes.begin() + wire::kFrameHeaderSize);
  round.push_back(std::move(frame));
}

void DeviceSimulator::Impl::answer(int code, Micros gap) {
  if (code < 0) return;  // a negative answer code means: say nothing
  emit({static_cast<std::uint8_t>(code), 0, 0, 0}, gap, true);
}

// Turns the answers of one read into socket writes.
void DeviceSimulator::Impl::commit() {
  std::vector<Chunk> writes;
  bool mergeable = false;
  for (Frame& frame : round) {
    if (config.packRecords && mergeable && !frame.separate && frame.gap.count() == 0) {
      auto& bytes = writes.back().bytes;
      bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.end());
    } else {
      writes.push_back({std::move(frame.bytes), 0, frame.gap});
    }
    mergeable = !frame.separate;
  }
  round.clear();

  const bool wasEmpty = out.empty();
  for (Chunk& write : writes) {
    if (config.maxSegment == 0 || write.bytes.size() <= 1) {
      out.push_back(std::move(write));
      continue;
    }
    std::uniform_int_distribution<std::size_t> length(1, config.maxSegment);
    Micros gap = write.gap;
    for (std::size_t at = 0; at < write.bytes.size();) {
      const std::size_t n = std::min(length(segmentRandom), write.bytes.size() - at);
      out.push_back({std::vector<std::uint8_t>(write.bytes.begin() + static_cast<long>(at),
                                               write.bytes.begin() + static_cast<long>(at + n)),
                     0, gap});
      at += n;
      gap = kSegmentGap;
    }
  }
  if (wasEmpty && !out.empty()) due = Clock::now() + out.front().gap;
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
        logCommand(std::vector<std::uint8_t>(run, wire::kScanAck));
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
      std::vector<std::uint8_t> command;
      command.swap(current);
      logCommand(command);
      complete(command);
    }
  }
}

void DeviceSimulator::Impl::startCommand(std::uint8_t first) {
  // The program only ever sends blocks during an upload and acknowledgements or a cancel during
  // a scan; anything else means it has given the operation up, so the byte starts a new command.
  if (mode == Mode::kUpload && first < kSequenceBit) endUpload();
  if (mode == Mode::kScan && first != wire::kCmdScanCancel) mode = Mode::kIdle;

  if (mode == Mode::kUpload) {
    need = blockSize();
  } else if (first == wire::kCmdAnnounceSoftware || first == wire::kCmdAnnounceLan) {
    need = wire::kAnnounceSize;
  } else if (first == wire::kCmdScan) {
    need = wire::kScanRequestSize;
  } else {
    need = 1;
  }
}

void DeviceSimulator::Impl::logCommand(std::vector<std::uint8_t> command) {
  if (listener) toNotify.push_back(command);
  log.push_back(std::move(command));
}

void DeviceSimulator::Impl::complete(const std::vector<std::uint8_t>& command) {
  if (mode == Mode::kUpload) {
    handleBlock(command);
    return;
  }
  if (mode == Mode::kScan) {  // only a cancel reaches here
    ++stats.scanCancels;
    mode = Mode::kIdle;
    return;
  }
  switch (command[0]) {
    case wire::kCmdProbe:
      ++stats.keepAlives;
      answer(config.probeAnswer);
      break;
    case wire::kCmdIdentify: {
      std::vector<std::uint8_t> record(wire::kIdentificationSize, 0);
      record[0] = wire::kRecIdentification;
      record[1] = config.lanVersion;
      wire::writeLe16(&record[4], config.model);
      wire::writeLe16(&record[6], static_cast<std::uint16_t>(config.softwareVersion));
      emit(std::move(record), Micros{0}, true);
      break;
    }
    case wire::kCmdAnnounceSoftware:
    case wire::kCmdAnnounceLan:
      startUpload(command[0], wire::readLe32(&command[1]));
      break;
    case wire::kCmdScan:
      startScan(command);
      break;
    case wire::kCmdScanCancel:
      ++stats.scanCancels;
      break;
    default:
      violation("unknown command " + hexByte(command[0]));
      break;
  }
}

// ---- Firmware upload ---------------------------------------------------------------------------

void DeviceSimulator::Impl::startUpload(std::uint8_t kind, std::uint32_t size) {
  uploadKind = kind;
  uploadFile.clear();
  uploadName.clear();
  stats.uploadComplete = false;
  uploadSize = size;
  sequence = 1;
  namesReceived = 0;
  blockIndex = 0;
  dataBlocks = 0;
  expectedBlocks = static_cast<std::uint32_t>((std::uint64_t{size} + 255) / 256);

  answer(config.announceAnswer);
  if (config.announceAnswer != wire::kRecFactory) return;
  const Micros delay = std::chrono::milliseconds(std::max(0, config.clearingDelayMs));
  for (int i = 0; i < config.clearingBusyCount; ++i) answer(wire::kRecSoftware, delay);
  answer(wire::kRecAccepted, delay);
  if (size == 0) {
    stats.uploadComplete = true;
    return;
  }
  mode = Mode::kUpload;
}

std::size_t DeviceSimulator::Impl::blockSize() const {
  if (uploadKind == wire::kCmdAnnounceLan) return wire::kLanBlockSize;
  return namesReceived < kNameBlocks ? wire::kNameBlockSize : wire::kSoftwareBlockSize;
}

void DeviceSimulator::Impl::handleBlock(const std::vector<std::uint8_t>& block) {
  const int index = blockIndex++;
  if (uploadKind == wire::kCmdAnnounceSoftware && namesReceived < kNameBlocks) {
    handleName(block, index);
  } else {
    handleData(block, index);
  }

  if (index == config.failAtBlock) {
    answer(config.failCode);
    endUpload();
    return;
  }
  for (int i = 0; i < config.busyBeforeAck; ++i) answer(wire::kRecSoftware);
  answer(wire::kRecAccepted);
  if (dataBlocks == expectedBlocks) {
    uploadFile.resize(uploadSize);
    stats.uploadComplete = true;
    endUpload();
  }
}

void DeviceSimulator::Impl::handleName(const std::vector<std::uint8_t>& block, int index) {
  const std::uint8_t expected = sequenceHeader(sequence++);
  if (block[0] != expected) {
    violation("name block " + std::to_string(index) + ": header " + hexByte(block[0]) +
              ", expected " + hexByte(expected));
  }
  uploadName.insert(uploadName.end(), block.begin() + 1, block.end());
  ++namesReceived;
}

void DeviceSimulator::Impl::handleData(const std::vector<std::uint8_t>& block, int index) {
  // Gather the 256 file bytes, checking every header byte on the way.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(wire::kFileBytesPerBlock);
  bool headersOk = true;
  auto checkHeader = [&](std::uint8_t got) {
    const std::uint8_t expected = sequenceHeader(sequence++);
    if (got != expected && headersOk) {
      headersOk = false;
      violation("block " + std::to_string(index) + ": header " + hexByte(got) + ", expected " +
                hexByte(expected));
    }
  };
  if (uploadKind == wire::kCmdAnnounceLan) {
    checkHeader(block[0]);
    bytes.assign(block.begin() + 1, block.end());
  } else {
    for (std::size_t g = 0; g < wire::kSoftwareGroups; ++g) {
      const auto group = block.begin() + static_cast<long>(g * wire::kSoftwareGroupSize);
      checkHeader(*group);
      bytes.insert(bytes.end(), group + 1, group + static_cast<long>(wire::kSoftwareGroupSize));
    }
  }

  const std::size_t left = uploadSize - uploadFile.size();
  const std::size_t used = std::min(left, bytes.size());
  if (std::any_of(bytes.begin() + static_cast<long>(used), bytes.end(),
                  [](std::uint8_t b) { return b != kPadding; })) {
    violation("block " + std::to_string(index) + ": bytes after the end of the file are not 0xFF");
  }
  uploadFile.insert(uploadFile.end(), bytes.begin(), bytes.begin() + static_cast<long>(used));
  ++dataBlocks;
}

// ---- Display scan ------------------------------------------------------------------------------

void DeviceSimulator::Impl::startScan(const std::vector<std::uint8_t>& request) {
  scanX = wire::readLe16(&request[1]);
  scanY = wire::readLe16(&request[3]);
  scanW = wire::readLe16(&request[5]);
  scanH = wire::readLe16(&request[7]);
  if (request[9] != 0) violation("scan request ends with " + hexByte(request[9]) + ", not 0");
  stats.scanAcks = 0;
  columnsSent = 0;
  columnsAcked = 0;

  emit({static_cast<std::uint8_t>(config.scanStatus), 0, 0, 0}, Micros{0}, false);
  if (config.scanStatus != 0) return;
  mode = Mode::kScan;
  pumpColumns();
}

void DeviceSimulator::Impl::acknowledge(std::size_t count) {
  stats.scanAcks += count;
  columnsAcked += static_cast<long>(count);
  pumpColumns();
}

void DeviceSimulator::Impl::pumpColumns() {
  const long window = std::max(1, config.scanWindow);
  while (columnsSent < scanW && columnsSent - columnsAcked < window) {
    if (config.scanSilentAt >= 0 && columnsSent >= config.scanSilentAt) break;
    emit(column(columnsSent), Micros{0}, false);
    ++columnsSent;
  }
  if (columnsSent >= scanW && columnsAcked >= scanW) mode = Mode::kIdle;
}

std::vector<std::uint8_t> DeviceSimulator::Impl::column(long index) const {
  const std::size_t height = static_cast<std::size_t>(scanH);
  const std::size_t length = (height + wire::kScanColumnHeader + 3) / 4 * 4;
  std::vector<std::uint8_t> payload(length, 0);
  const long number = index == config.scanOutOfOrderAt ? index + 1 : index;
  wire::writeLe16(payload.data(), static_cast<std::uint16_t>(number));
  const int x = scanX + static_cast<int>(index);
  for (std::size_t j = 0; j < height; ++j) {
    payload[wire::kScanColumnHeader + j] = testPicturePixel(x, scanY + static_cast<int>(j));
  }
  if (index == config.scanWrongLengthAt) payload.resize(length >= 8 ? length - 4 : length + 4);
  return payload;
}

// ---- Public interface --------------------------------------------------------------------------

DeviceSimulator::DeviceSimulator(SimConfig config) : impl_(std::make_unique<Impl>(config)) {}

DeviceSimulator::~DeviceSimulator() { stop(); }

bool DeviceSimulator::start(std::uint16_t port) {
  if (impl_->thread.joinable()) return false;
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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

std::vector<std::vector<std::uint8_t>> DeviceSimulator::commandLog() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

void DeviceSimulator::clearLog() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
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
