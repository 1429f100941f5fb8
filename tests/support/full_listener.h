// Loopback listeners for connection tests: one that listens, and one whose accept
// queue is full, so the kernel drops further connection requests and a client's
// connect waits, as for a server that does not answer. Loopback addresses only
// (127.0.0.x, ::1); the port is an ephemeral one unless a test needs several
// addresses to share one.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// `address` (numeric, "127.0.0.2" or "::1") and `port` as a socket address; false
// when the address is not numeric.
inline bool SocketAddress(const std::string& address, int port, sockaddr_storage& out,
                          socklen_t& length) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
    return false;
  }
  std::memcpy(&out, list->ai_addr, list->ai_addrlen);
  length = list->ai_addrlen;
  ::freeaddrinfo(list);
  return true;
}

// A socket listening on `address` and `port` (0: an ephemeral one), with its port
// in `bound_port`; -1 when it cannot listen there (the port is taken).
inline int ListenOn(const std::string& address, int port, int backlog, int& bound_port) {
  sockaddr_storage where{};
  socklen_t length = 0;
  if (!SocketAddress(address, port, where, length)) {
    return -1;
  }
  const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), length) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
    ::close(fd);
    return -1;
  }
  bound_port =
      ntohs(where.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
  return fd;
}

class FullListener {
 public:
  // Port() is 0 when it could not listen at `address` and `port`.
  explicit FullListener(const std::string& address = "127.0.0.1", int port = 0) {
    listen_fd_ = ListenOn(address, port, 0, port_);
    sockaddr_storage target{};
    socklen_t length = 0;
    if (listen_fd_ < 0 || !SocketAddress(address, port_, target, length)) {
      port_ = 0;
      return;
    }
    // Enough connections that nobody accepts to fill the queue.
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      // Connected or still waiting in the queue: either way it takes a place.
      static_cast<void>(::connect(fd, reinterpret_cast<sockaddr*>(&target), length));
      fillers_.push_back(fd);
    }
  }
  ~FullListener() {
    for (const int fd : fillers_) {
      ::close(fd);
    }
    if (listen_fd_ >= 0) {
      ::close(listen_fd_);
    }
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int Port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace testsupport
