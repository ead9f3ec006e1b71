#include "BenchSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "link/Wire.h"

BlockingClient::BlockingClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

BlockingClient::~BlockingClient() {
  if (fd_ >= 0) ::close(fd_);
}

void BlockingClient::send(const std::uint8_t* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

bool BlockingClient::readExact(std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd_, out + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::vector<std::uint8_t> BlockingClient::readFrame() {
  std::uint8_t header[4];
  if (!readExact(header, 4)) return {};
  const std::uint32_t length = wire::readLe32(header);
  if (length < 8 || length > wire::kMaxPayload + 4) return {};
  std::vector<std::uint8_t> payload(length - 4);
  if (!readExact(payload.data(), payload.size())) return {};
  return payload;
}

void SilentPrompts::information(QWidget*, const QString& text) {
  infos.push_back(text.toStdString());
}

bool SilentPrompts::openFile(QWidget*, FileDialogState& dialog) {
  if (files.empty()) return false;
  dialog.fileName = QString::fromStdString(files.front());
  files.erase(files.begin());
  return true;
}

bool SilentPrompts::saveFile(QWidget* parent, FileDialogState& dialog) {
  return openFile(parent, dialog);
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
