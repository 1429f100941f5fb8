// What a send costs the user, in the real window (offscreen) against responders on
// loopback, with every pause the send really makes (5 ms after each message line,
// 400 ms before the POP3 QUIT, the dial-up settling only where a line is open):
//  1. from pressing "送信開始" to "送信完了" in the status bar: the median of RUNS
//     sends beside its budget of 100 ms plus 5 ms per message line;
//  2. how late the window's event loop runs while a send waits on slow servers (POP
//     before SMTP, every reply 300 ms late): the largest lateness of a 10 ms timer
//     during LATE_RUNS sends, beside the same timer's on the idle loop, and the budget
//     of one frame (16 ms).
// Usage: send_bench [RUNS [LATE_RUNS]]   (default 20 and 3)

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "bench/loopback_responder.h"
#include "bench/silent_dialogs.h"
#include "platform/clock.h"
#include "platform/fixed_text.h"

namespace {

template <typename T>
T* Child(QWidget& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

// Presses "送信開始" and runs the event loop until the send is over (bounded).
void SendOnce(app::MainWindow& window) {
  QEventLoop sending;
  QObject::connect(&window.sendWorkflow(), &app::SendWorkflow::finished, &sending,
                   &QEventLoop::quit);
  QTimer::singleShot(60000, &sending, &QEventLoop::quit);  // a bound, should it hang
  Child<QAbstractButton>(window, "ButtonSend")->click();
  if (window.sendWorkflow().sending()) {
    sending.exec();
  }
}

// A 10 ms timer on the window's thread: how much later than due each tick came.
class LatenessProbe {
 public:
  static constexpr int kPeriodMs = 10;
  LatenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
      worst_ = std::max(worst_, gap - kPeriodMs);
      last_ = now;
    });
  }
  void Start() {
    worst_ = 0;
    last_ = std::chrono::steady_clock::now();
    timer_.start(kPeriodMs);
  }
  double Stop() {
    timer_.stop();
    return worst_;
  }

 private:
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  double worst_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication application(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int lateRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  bench::Responder server;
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
    SendOnce(window);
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

  // Slow servers, POP before SMTP: the window's loop while the send waits on them.
  bench::Responder slowSmtp(bench::Protocol::Smtp, 300);
  bench::Responder slowPop(bench::Protocol::Pop3, 300);
  Child<QSpinBox>(window, "SpnSmtpPort")->setValue(slowSmtp.Port());
  Child<QLineEdit>(window, "Edit1")->setText(QStringLiteral("127.0.0.1"));
  Child<QSpinBox>(window, "SpnPopPort")->setValue(slowPop.Port());
  Child<QAbstractButton>(window, "CheckBox1")->click();
  LatenessProbe probe;
  double duringSend = 0;
  double sendMs = 0;
  for (int i = 0; i < lateRuns; ++i) {
    window.setStatusText(0, "");
    const auto start = std::chrono::steady_clock::now();
    probe.Start();
    SendOnce(window);
    duringSend = std::max(duringSend, probe.Stop());
    sendMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (window.statusText(0) != "送信完了"_sj) {
      std::fprintf(stderr, "send_bench: slow run %d did not end with 送信完了\n", i + 1);
      return 1;
    }
  }
  // The same probe on the idle loop, for as long as one slow send took.
  probe.Start();
  QEventLoop idle;
  QTimer::singleShot(static_cast<int>(sendMs), &idle, &QEventLoop::quit);
  idle.exec();
  const double idleLoop = probe.Stop();
  std::printf(
      "event-loop lateness during a send (POP before SMTP, every reply 300 ms late), largest "
      "of %d sends: %.1f ms; idle loop: %.1f ms; budget 16 ms (one frame)\n",
      lateRuns, duringSend, idleLoop);
  window.hide();
  return 0;
}
