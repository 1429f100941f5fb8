// The one hook between the blocking mail clients and the window's event loop.
//
// There is a single thread. The mail clients block while they wait for a server,
// but they wait in short steps and pump pending GUI events between the steps, so
// the window repaints and its cancel button can reach them. The window installs
// its own pump (QCoreApplication::processEvents); without one, pumping does nothing.
#pragma once

#include <functional>

namespace platform {

// Installs the pump and returns the previous one (an empty function removes it).
std::function<void()> SetEventPump(std::function<void()> pump);

// Runs the installed pump once; does nothing when none is installed.
void PumpEvents();

// Pauses the calling thread for `ms` milliseconds (nothing for 0 or less). No
// events are pumped: a caller that wants the window alive pumps on its own.
void SleepMs(int ms);

// Waits `ms` milliseconds with events pumped throughout, so the window stays alive
// (in steps of at most 20 ms; each step goes through SleepMs).
void PumpFor(int ms);

// Replaces the real pause, so tests can watch or shorten the pauses the clients
// make; returns the previous hook. An empty function restores the real pause.
std::function<void(int ms)> SetSleepHook(std::function<void(int ms)> hook);

// Installs a pump and/or sleep hook for one scope and puts the previous ones back.
class ScopedEventHooks {
 public:
  explicit ScopedEventHooks(std::function<void()> pump, std::function<void(int ms)> sleep = {})
      : previous_pump_(SetEventPump(std::move(pump))),
        previous_sleep_(SetSleepHook(std::move(sleep))) {}
  ~ScopedEventHooks() {
    SetEventPump(std::move(previous_pump_));
    SetSleepHook(std::move(previous_sleep_));
  }
  ScopedEventHooks(const ScopedEventHooks&) = delete;
  ScopedEventHooks& operator=(const ScopedEventHooks&) = delete;

 private:
  std::function<void()> previous_pump_;
  std::function<void(int ms)> previous_sleep_;
};

}  // namespace platform
