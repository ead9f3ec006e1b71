// One TCP client socket (POSIX). The only OS-specific file of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Connects within timeoutMs (IPv4). Returns false on failure or when shouldAbort() turns true;
  // shouldAbort is asked every few tens of milliseconds so a closing window is never held up.
  bool connect(const std::string& host, std::uint16_t port, int timeoutMs, bool noDelay,
               const std::function<bool()>& shouldAbort);
  bool isOpen() const { return fd_ >= 0; }

  enum class Wait { Readable, Timeout, Error };
  Wait waitReadable(int timeoutMs) const;

  // Reads what has arrived without blocking: >0 bytes read, 0 the peer closed, -1 failure,
  // -2 nothing there yet.
  long readAvailable(std::uint8_t* buffer, std::size_t capacity);
  // Reads, waiting up to timeoutMs for the first byte: one system call where a wait and a read
  // would take two. Results as readAvailable; -2 also when the time is up. shutdown() from
  // another thread ends the wait at once (0).
  long readWithin(std::uint8_t* buffer, std::size_t capacity, int timeoutMs);

  // Sends all bytes; gives up after timeoutMs if the peer does not take them.
  bool sendAll(const std::uint8_t* data, std::size_t size, int timeoutMs);

  // Ends both directions without releasing the descriptor, so a thread polling it wakes up.
  void shutdown();
  void close();

 private:
  int fd_ = -1;
  int readTimeoutMs_ = -1;  // the receive time-out the socket has now
};
