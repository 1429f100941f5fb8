// The one hook between the blocking mail clients and an event loop.
//
// The mail clients block while they wait for a server, in short steps, and pump
// between the steps. A pump belongs to the thread that installed it: the window's
// sends run on a worker thread that has none, so nothing there touches the GUI; a
// caller that runs a client on its own GUI thread (a test, a tool) may install
// QCoreApplication::processEvents to keep its window alive. Without one, pumping
// does nothing.
#pragma once

#include <functional>

namespace platform {

// Installs the calling thread's pump and returns its previous one (an empty
// function removes it).
std::function<void()> SetEventPump(std::function<void()> pump);

// Runs the calling thread's pump once; does nothing when it has none.
void PumpEvents();

// Pauses the calling thread for `ms` milliseconds (nothing for 0 or less). No
// events are pumped: a caller that wants the window alive pumps on its own.
void SleepMs(int ms);

// Waits `ms` milliseconds with events pumped throughout, so the window stays alive
// (in steps of at most 20 ms; each step goes through SleepMs).
void PumpFor(int ms);

// Replaces the real pause on every thread, so tests can watch or shorten the pauses
// the clients make, the worker's included; returns the previous hook. An empty
// function restores the real pause. The hook may be called from any thread.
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
