// The connection to the device, shared by the window thread (writes commands, disconnects) and
// the receive thread (connects, reads, replaces the socket). The window thread never waits on
// the network here: connecting and polling happen outside the lock, and only the receive thread
// ever releases a socket, so the window can shut one down safely at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/LinkSettings.h"
#include "link/TcpClient.h"
#include "link/Wire.h"

class LinkClient {
 public:
  using Event = std::function<void()>;
  LinkClient(const LinkSettings& settings, Event onConnected, Event onDisconnected);
  ~LinkClient();
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  // Either thread.
  bool connected() const;
  // Closes the connection without telling the peer; raises onDisconnected on the calling
  // thread if it was connected.
  void disconnect();
  // disconnect(), but only while `connection` is the current one: a connection that has come up
  // since is left alone. The receive thread notices and connects again.
  void disconnect(std::uint64_t connection);
  // Numbers the connections: 1 for the first, one more for every connection after it.
  std::uint64_t connection() const;
  // Window thread: one write of all bytes. False when the link is down or the peer refuses, or
  // when onlyOn names a connection that is no longer the current one: what belongs to an
  // exchange on one connection must never reach the device on another.
  bool write(const std::uint8_t* data, std::size_t size,
             std::optional<std::uint64_t> onlyOn = std::nullopt);

  // Receive thread only.
  bool connect(const std::function<bool()>& shouldAbort);
  TcpClient::Wait waitForData(int timeoutMs);
  // Reads, waiting up to timeoutMs for data (see TcpClient::readWithin).
  long readWithin(std::uint8_t* buffer, std::size_t capacity, int timeoutMs);
  long read(std::uint8_t* buffer, std::size_t capacity);
  // Drops the current socket (closing it if connected) and takes fresh settings.
  void rebuild(const LinkSettings& settings);
  // Releases the socket for good (the thread's last step).
  void release();

 private:
  LinkSettings settings_;
  Event onConnected_;
  Event onDisconnected_;
  mutable std::mutex mutex_;
  std::unique_ptr<TcpClient> socket_;  // replaced only by the receive thread, under mutex_
  bool open_ = false;                  // under mutex_
  std::uint64_t connection_ = 0;       // under mutex_
};
