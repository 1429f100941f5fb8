// Loopback ports for tests of a client that must not reach, or must only reach, a
// server: one that refuses, and one that listens but accepts nobody.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// A port on 127.0.0.1 where a connection is refused: bound, never listening, so no
// other process can take it while the test runs.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot bind a port on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 protected:
  int fd_ = -1;
  int port_ = 0;
};

// A listening port that accepts nobody: a connection made to it waits in the
// backlog, where the test can see it.
class WatchedPort : public RefusingPort {
 public:
  WatchedPort() {
    if (::listen(fd_, 4) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
  }
  bool SawConnection() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;  // bounded; the connect would long be complete
  }
};

}  // namespace testsupport
