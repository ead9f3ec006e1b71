/*
 * Keeps a socket, its open flag and a connection number in step under one mutex. connect() swaps
 * in a new socket; disconnect() clears the flag and shuts the socket down but leaves the object in
 * place until rebuild(), release() or the next connect() lets go of it. The event callbacks run
 * with the mutex free.
 */
#include "link/LinkClient.h"

#include <utility>

namespace {
// A command is a few hundred bytes at most; a peer that does not take them this quickly is gone.
constexpr int kSendLimitMs = 200;
}  // namespace

LinkClient::LinkClient(const LinkSettings& settings, Event onConnected, Event onDisconnected)
    : settings_(settings),
      onConnected_(std::move(onConnected)),
      onDisconnected_(std::move(onDisconnected)) {}

LinkClient::~LinkClient() { release(); }

bool LinkClient::connected() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void LinkClient::disconnect() {
  bool wasOpen = false;
  {
    std::lock_guard lock(mutex_);
    wasOpen = open_;
    // Cleared under the same lock that read it, so of two simultaneous calls only one sees true
    // and raises the event.
    open_ = false;
    if (socket_) socket_->shutdown();
  }
  // Outside the lock, since a handler calling back into this class, connected() for instance,
  // would block on the non-recursive mutex.
  if (wasOpen && onDisconnected_) onDisconnected_();
}

void LinkClient::disconnect(std::uint64_t connection) {
  bool wasOpen = false;
  {
    std::lock_guard lock(mutex_);
    if (connection != connection_) return;
    wasOpen = open_;
    open_ = false;
    if (socket_) socket_->shutdown();
  }
  if (wasOpen && onDisconnected_) onDisconnected_();
}

std::uint64_t LinkClient::connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

bool LinkClient::write(const std::uint8_t* data, std::size_t size,
                       std::optional<std::uint64_t> onlyOn) {
  std::lock_guard lock(mutex_);
  if (!open_ || !socket_) return false;
  if (onlyOn && *onlyOn != connection_) return false;
  if (size == 0) return true;
  return socket_->sendAll(data, size, kSendLimitMs);
}

bool LinkClient::connect(const std::function<bool()>& shouldAbort) {
  auto fresh = std::make_unique<TcpClient>();
  if (!fresh->connect(settings_.host, settings_.port, settings_.connectTimeoutMs,
                      !settings_.useNagle, shouldAbort)) {
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    socket_ = std::move(fresh);
    open_ = true;
    // Rises together with the new socket and flag, so a write() or disconnect() carrying an older
    // number cannot touch this connection.
    ++connection_;
  }
  if (onConnected_) onConnected_();
  return true;
}

TcpClient::Wait LinkClient::waitForData(int timeoutMs) {
  // No lock: only this thread replaces or releases the socket.
  return socket_ ? socket_->waitReadable(timeoutMs) : TcpClient::Wait::Error;
}

long LinkClient::readWithin(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) {
  return socket_ ? socket_->readWithin(buffer, capacity, timeoutMs) : -1;
}

long LinkClient::read(std::uint8_t* buffer, std::size_t capacity) {
  return socket_ ? socket_->readAvailable(buffer, capacity) : -1;
}

void LinkClient::rebuild(const LinkSettings& settings) {
  // Must come before the lock below, because disconnect() takes the same mutex itself.
  disconnect();
  std::lock_guard lock(mutex_);
  socket_.reset();
  settings_ = settings;
}

void LinkClient::release() {
  disconnect();
  std::lock_guard lock(mutex_);
  socket_.reset();
}
