// Mail servers for the benchmarks, on loopback: each answers every client, one
// connection after another, until stopped, the way a server that takes the mail
// does, optionally pausing before each reply as a distant or busy server would.
// Reads are bounded by a 5 s time-out.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace bench {

enum class Protocol { Smtp, Pop3 };

class Responder {
 public:
  explicit Responder(Protocol protocol = Protocol::Smtp, int replyDelayMs = 0)
      : protocol_(protocol), delay_(replyDelayMs) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Responder() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  int Port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) {
        return;
      }
      timeval bound{5, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
      Talk(client);
      ::close(client);
    }
  }
  void Say(int client, const char* line) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_));
    [[maybe_unused]] const ssize_t sent = ::send(client, line, std::strlen(line), MSG_NOSIGNAL);
  }
  // The reply to one line of the client's; nullptr for none. `quit` ends the talk.
  const char* Answer(const std::string& line, bool& inData, bool& quit) const {
    if (protocol_ == Protocol::Pop3) {
      quit = line.rfind("QUIT", 0) == 0;
      return quit ? "+OK bye\r\n" : "+OK\r\n";
    }
    if (inData) {
      inData = line != ".";
      return inData ? nullptr : "250 message accepted\r\n";
    }
    if (line.rfind("DATA", 0) == 0) {
      inData = true;
      return "354 go ahead\r\n";
    }
    quit = line.rfind("QUIT", 0) == 0;
    return quit ? "221 bye\r\n" : "250 ok\r\n";
  }
  void Talk(int client) const {
    Say(client, protocol_ == Protocol::Pop3 ? "+OK bench ready\r\n" : "220 bench ready\r\n");
    std::string pending;
    bool inData = false;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) {
        return;
      }
      pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = pending.find("\r\n")) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        bool quit = false;
        if (const char* reply = Answer(line, inData, quit)) {
          Say(client, reply);
        }
        if (quit) {
          return;
        }
      }
    }
  }

  Protocol protocol_;
  int delay_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
