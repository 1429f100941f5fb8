/*
 * Listens on a loopback ephemeral port but never accepts, so the kernel completes up to 64 queued
 * handshakes and clients then wait for bytes that never come. Closing the socket ends them all.
 */
#include "tests/support/stalling_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testsupport {

StallingServer::StallingServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // Room for every client a test makes: each must connect, then hear nothing.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    // errno is kept before close can overwrite it.
    int error = errno;
    if (fd_ >= 0) {
      ::close(fd_);
    }
    throw std::runtime_error("cannot listen on 127.0.0.1: " + std::string(std::strerror(error)));
  }
  port_ = ntohs(a.sin_port);
}

StallingServer::~StallingServer() {
  ::close(fd_);
}

}  // namespace testsupport
