// Waiting for the event loop in a GoogleTest test: Qt's QTRY_ macros report to Qt's
// own test log, which GoogleTest never reads.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace apptest {

// Runs the event loop in turns of 10 ms until `done` holds or `timeoutMs` has passed;
// whether `done` held.
inline bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) {
      return false;
    }
    QEventLoop turn;
    QTimer::singleShot(10, &turn, &QEventLoop::quit);
    turn.exec();
  }
  return true;
}

}  // namespace apptest
