// What a send costs the user: from pressing "送信開始" to "送信完了" in the status bar,
// in the real window (offscreen) against an SMTP responder on loopback, with every
// pause the send really makes (5 ms after each message line, the dial-up settling
// only where a line is open). Prints the median of RUNS sends and the budget of
// 100 ms plus 5 ms per message line.
// Usage: send_bench [RUNS]   (default 20)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "bench/silent_dialogs.h"
#include "platform/clock.h"
#include "platform/fixed_text.h"

namespace {

// Answers every client the way a mail server that takes the mail does, one
// connection after another, until stopped. Reads are bounded by a 5 s time-out.
class Responder {
 public:
  Responder() {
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
  static void Say(int client, const char* line) {
    [[maybe_unused]] const ssize_t sent = ::send(client, line, std::strlen(line), MSG_NOSIGNAL);
  }
  static void Talk(int client) {
    Say(client, "220 bench ready\r\n");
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
        if (inData) {
          if (line == ".") {
            inData = false;
            Say(client, "250 message accepted\r\n");
          }
        } else if (line.rfind("DATA", 0) == 0) {
          inData = true;
          Say(client, "354 go ahead\r\n");
        } else if (line.rfind("QUIT", 0) == 0) {
          Say(client, "221 bye\r\n");
          return;
        } else {
          Say(client, "250 ok\r\n");
        }
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

template <typename T>
T* Child(QWidget& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication application(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  Responder server;
  QTemporaryDir folder;
  const std::string base = folder.path().toStdString() + "/kestrune";
  app::MainWindow window(app::MainWindowEnvironment{
      base + ".INI", base + ".ch", std::make_unique<bench::SilentDialogs>(TDialogs::TAnswer::Yes),
      &platform::NowLocal});
  window.show();
  window.buildAllPages();
  Child<QLineEdit>(window, "EditHost")->setText(QStringLiteral("127.0.0.1"));
  Child<QSpinBox>(window, "SpnSmtpPort")->setValue(server.Port());
  Child<QLineEdit>(window, "EditFrom")->setText(QStringLiteral("taro@example.jp"));
  Child<QLineEdit>(window, "EditTo")->setText(QStringLiteral("rec@example.jp"));
  Child<QLineEdit>(window, "EdtPass1")->setText(QStringLiteral("rdpass"));
  Child<QComboBox>(window, "CmbKisyu1")->setCurrentIndex(0);
  Child<QAbstractButton>(window, "BtnSetMenu")->click();
  Child<QLineEdit>(window, "EdtGCODE")->setText(QStringLiteral("12345678"));

  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    window.setStatusText(0, "");
    const auto start = std::chrono::steady_clock::now();
    QEventLoop sending;
    QObject::connect(&window.sendWorkflow(), &app::SendWorkflow::finished, &sending,
                     &QEventLoop::quit);
    QTimer::singleShot(30000, &sending, &QEventLoop::quit);  // a bound, should it hang
    Child<QAbstractButton>(window, "ButtonSend")->click();
    if (window.sendWorkflow().sending()) {
      sending.exec();
    }
    const auto end = std::chrono::steady_clock::now();
    if (window.statusText(0) != "送信完了"_sj) {
      std::fprintf(stderr, "send_bench: run %d did not end with 送信完了\n", i + 1);
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  const std::size_t lines = window.commandLines().size();
  std::printf(
      "press to 送信完了, median of %d: %.1f ms (min %.1f, max %.1f); budget %.0f ms "
      "(100 ms + 5 ms x %zu message line%s)\n",
      runs, times[times.size() / 2], times.front(), times.back(),
      100.0 + 5.0 * static_cast<double>(lines), lines, lines == 1 ? "" : "s");
  window.hide();
  return 0;
}
