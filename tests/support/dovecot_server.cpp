#include "tests/support/dovecot_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/smtp_sink.h"  // ReadFile

namespace testsupport {
namespace {

constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr int kStartTimeoutMs = 10000;
constexpr int kGreetingTimeoutMs = 2000;
constexpr int kStopTimeoutMs = 2500;

sockaddr_in Loopback(const std::string& address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  return a;
}

// A port nothing listens on right now. dovecot cannot report the port it bound,
// so the port is chosen here and handed over; another process could take it in
// between, which on a test machine's loopback is rare enough.
int FreePort(const std::string& address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(address, 0);
  socklen_t length = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  if (port == 0) {
    throw std::runtime_error("no free port on " + address);
  }
  return port;
}

// True once a connection gets dovecot's greeting. The port accepts connections
// before the services behind it run, and a SIGTERM in that window leaves the
// master waiting for a child that never finishes starting.
bool Greets(const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(address, port);
  std::string greeting;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kGreetingTimeoutMs);
    char buffer[128];
    while (greeting.find('\n') == std::string::npos && MsLeft(deadline) > 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, MsLeft(deadline)) <= 0) {
        break;
      }
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        break;
      }
      greeting.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return greeting.rfind("+OK", 0) == 0;
}

bool Accepts(const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(address, port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  if (entry == nullptr) {
    throw std::runtime_error("no user name for uid " + std::to_string(uid));
  }
  return entry->pw_name;
}

// SIGTERM lets dovecot end its sessions; a master that has not ended in time has
// its whole process group killed, so no login process keeps a port open.
void StopDovecot(int pid) {
  if (pid < 1) {
    return;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  if (!WaitForExit(pid, kStopTimeoutMs, &status)) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
}

}  // namespace

DovecotServer::DovecotServer(const DovecotOptions& options) {
  if (::access(kDovecot, X_OK) != 0) {
    throw std::runtime_error(std::string(kDovecot) + " is missing: run scripts/install-deps");
  }
  const bool tls = !options.cert_chain_file.empty() && !options.key_file.empty();
  if (tls) {
    address_ = "127.0.0.2";
  }
  port_ = FreePort(address_);
  if (tls) {
    tls_port_ = FreePort(address_);
  }
  WriteConfiguration(options);
  Child child = Spawn({kDovecot, "-F", "-c", folder_.File("dovecot.conf")}, true);
  ::close(child.stdin_fd);
  ::close(child.stdout_fd);
  pid_ = child.pid;
  try {
    WaitUntilListening();
  } catch (...) {
    StopDovecot(pid_);
    throw;
  }
}

DovecotServer::~DovecotServer() {
  StopDovecot(pid_);
}

void DovecotServer::WriteConfiguration(const DovecotOptions& options) {
  const std::string& dir = folder_.Path();
  const bool root = ::geteuid() == 0;
  // The mail processes run as the mailbox's owner and dovecot refuses uid 0.
  const passwd* owner = root ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  if (owner == nullptr) {
    throw std::runtime_error("no user to own the test mailbox");
  }
  mail_uid_ = static_cast<int>(owner->pw_uid);
  mail_gid_ = static_cast<int>(owner->pw_gid);
  // Those other users must reach the home folder and the sockets inside ours.
  ::chmod(dir.c_str(), 0755);
  for (const char* sub : {"run", "state", "home"}) {
    std::filesystem::create_directory(folder_.File(sub));
  }
  if (root && ::chown(folder_.File("home").c_str(), owner->pw_uid, owner->pw_gid) != 0) {
    throw std::runtime_error("cannot hand the test mailbox to nobody");
  }
  // The user file is "user:{PLAIN}password" lines.
  if (options.user.find_first_of(":\n") != std::string::npos ||
      options.password.find_first_of(":\n") != std::string::npos) {
    throw std::invalid_argument("the test user and password cannot hold ':' or a line break");
  }
  user_ = options.user;
  folder_.Write("users", options.user + ":{PLAIN}" + options.password + "\n");

  std::string conf;
  conf += "instance_name = kestrune-test-" + std::to_string(port_) + "\n";
  conf += "base_dir = " + dir + "/run\n";
  conf += "state_dir = " + dir + "/state\n";
  conf += "log_path = " + dir + "/dovecot.log\n";
  conf += "protocols = pop3\n";
  conf += "listen = " + address_ + "\n";
  conf += "first_valid_uid = 1\n";
  if (!root) {
    const std::string me = UserName(::geteuid());
    conf += "default_login_user = " + me + "\ndefault_internal_user = " + me + "\n";
  }
  conf += "auth_mechanisms = plain login\n";
  // A wrong password is answered at once instead of after dovecot's usual pause.
  conf += "auth_failure_delay = 0\n";
  if (!options.cert_chain_file.empty() && !options.key_file.empty()) {
    conf += "ssl = required\n";
    conf += "ssl_cert = <" + options.cert_chain_file + "\n";
    conf += "ssl_key = <" + options.key_file + "\n";
    conf += "ssl_min_protocol = TLSv1.2\n";
    conf += "disable_plaintext_auth = yes\n";
  } else {
    conf += "ssl = no\n";
    conf += "disable_plaintext_auth = no\n";
  }
  conf += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + dir +
          "/users\n}\n";
  conf += "userdb {\n  driver = static\n  args = uid=" + std::to_string(mail_uid_) +
          " gid=" + std::to_string(mail_gid_) + " home=" + dir + "/home/%u\n}\n";
  conf += "mail_location = maildir:~/Maildir\n";
  conf += "service pop3-login {\n  inet_listener pop3 {\n    address = " + address_ +
          "\n    port = " + std::to_string(port_) + "\n  }\n";
  if (tls_port_ != 0) {
    conf += "  inet_listener pop3s {\n    address = " + address_ +
            "\n    port = " + std::to_string(tls_port_) + "\n    ssl = yes\n  }\n";
  } else {
    conf += "  inet_listener pop3s {\n    port = 0\n  }\n";
  }
  conf += "}\n";
  folder_.Write("dovecot.conf", conf);
}

void DovecotServer::WaitUntilListening() {
  auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  for (;;) {
    if (Greets(address_, port_) && (tls_port_ == 0 || Accepts(address_, tls_port_))) {
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("dovecot stopped at start-up:\n" + Log());
    }
    if (MsLeft(deadline) == 0) {
      throw std::runtime_error("dovecot did not listen in time:\n" + Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void DovecotServer::Deliver(const std::string& message_bytes) {
  const std::string maildir = "home/" + user_ + "/Maildir";
  for (const char* sub : {"", "/new", "/cur", "/tmp"}) {
    std::filesystem::create_directories(folder_.File(maildir + sub));
  }
  const std::string name = maildir + "/new/" + std::to_string(++delivered_) + ".test";
  folder_.Write(name, message_bytes);
  // The mail process runs as the mailbox's owner: hand it everything made here.
  if (::geteuid() == 0) {
    for (const std::string& path :
         {folder_.File("home/" + user_), folder_.File(maildir), folder_.File(maildir + "/new"),
          folder_.File(maildir + "/cur"), folder_.File(maildir + "/tmp"), folder_.File(name)}) {
      if (::chown(path.c_str(), static_cast<uid_t>(mail_uid_), static_cast<gid_t>(mail_gid_)) !=
          0) {
        throw std::runtime_error("cannot hand " + path + " to the mailbox owner");
      }
    }
  }
}

std::string DovecotServer::Log() const {
  try {
    return ReadFile(folder_.File("dovecot.log"));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace testsupport
