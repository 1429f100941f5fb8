#include "platform/event_pump.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// A pump runs one thread's event loop, so each thread has its own.
std::function<void()>& Pump() {
  thread_local std::function<void()> pump;
  return pump;
}

// The sleep hook is a test seam for every thread; it is read under the lock and
// called outside it, so a hook may take its time.
std::mutex& SleepHookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(int)>& SleepHook() {
  static std::function<void(int)> hook;
  return hook;
}

std::function<void(int)> CurrentSleepHook() {
  std::lock_guard lock(SleepHookMutex());
  return SleepHook();
}

}  // namespace

std::function<void()> SetEventPump(std::function<void()> pump) {
  return std::exchange(Pump(), std::move(pump));
}

void PumpEvents() {
  // A copy, so a pump that replaces itself does not destroy the running function.
  if (auto pump = Pump()) {
    pump();
  }
}

void SleepMs(int ms) {
  if (auto hook = CurrentSleepHook()) {
    hook(ms);
    return;
  }
  if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void PumpFor(int ms) {
  constexpr int kStepMs = 20;
  for (int left = ms; left > 0; left -= kStepMs) {
    PumpEvents();
    SleepMs(left < kStepMs ? left : kStepMs);
  }
}

std::function<void(int ms)> SetSleepHook(std::function<void(int ms)> hook) {
  std::lock_guard lock(SleepHookMutex());
  return std::exchange(SleepHook(), std::move(hook));
}

}  // namespace platform
