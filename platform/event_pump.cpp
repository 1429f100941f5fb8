#include "platform/event_pump.h"

#include <chrono>
#include <thread>
#include <utility>

namespace platform {
namespace {

// Both hooks belong to the GUI thread, the only thread that runs the clients.
std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

std::function<void(int)>& SleepHook() {
  static std::function<void(int)> hook;
  return hook;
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
  if (auto hook = SleepHook()) {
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
  return std::exchange(SleepHook(), std::move(hook));
}

}  // namespace platform
