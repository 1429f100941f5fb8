// One line read through a TcpClient, CR LF removed, for tests that talk to a server
// by hand. Bounded: empty when no line came within 3 s or the server closed.
#pragma once

#include <chrono>
#include <string>

#include "platform/tcp_client.h"

namespace testsupport {

inline std::string ReadClientLine(platform::TcpClient& client) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline && !client.PeerClosed()) {
    if (client.Read(&c, 1, 50) == 1) {
      if (c == '\n') {
        break;
      }
      line += c;
    }
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace testsupport
