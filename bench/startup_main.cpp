// One whole start of a window, from process start to its first paint, then exit:
// the program's main window (a first start in a fresh folder), or with BARE_WINDOW
// the floor it is measured against — a bare Qt main window with the same menu bar,
// status bar and five tabs, built with the same flags. bench/startup-ratio runs
// both in turn and prints the ratios of time and peak memory. A first start writes
// nothing: the process ends before any close.
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include <unistd.h>

#include "bench/bare_window.h"

#ifndef BARE_WINDOW
#include "app/main_window.h"
#include "bench/silent_dialogs.h"
#include "platform/clock.h"
#endif

namespace {

// Once the window has painted for the first time: prints the monotonic time in
// nanoseconds (the script subtracts the moment it started the process) and ends the
// process at once, so tearing the window down is not counted.
class FirstPaint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, qApp, [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        ::_exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  FirstPaint firstPaint;
#ifdef BARE_WINDOW
  QMainWindow window;
  bench::BuildBareWindow(window);
#else
  QTemporaryDir folder;
  const std::string base = folder.path().toStdString() + "/kestrune";
  app::MainWindow window(app::MainWindowEnvironment{
      base + ".INI", base + ".ch", std::make_unique<bench::SilentDialogs>(), &platform::NowLocal});
#endif
  window.installEventFilter(&firstPaint);
  window.show();
  return QApplication::exec();
}
