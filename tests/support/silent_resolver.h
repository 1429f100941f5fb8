// A name server that never answers, and a press that comes from another thread at
// a set moment: what the cancel of a name lookup is tested with.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tcp_client.h"

namespace testsupport {

// While it lives, looking up `name` hangs where getaddrinfo would (on the lookup's
// helper thread), as when the configured DNS server drops every query: until the
// resolver goes, or 10 s at most. Then, like any other name, it resolves to nothing.
class SilentResolver {
 public:
  explicit SilentResolver(std::string name)
      : state_(std::make_shared<State>()),
        installed_([state = state_, name = std::move(name)](const std::string& host) {
          if (host == name) {
            state->Hang();
          }
          return std::vector<std::string>{};
        }) {}

  // Lets the hung lookups return and waits (2 s at most) until they have, so none
  // outlives the test that made it.
  ~SilentResolver() { state_->ReleaseAndWait(); }
  SilentResolver(const SilentResolver&) = delete;
  SilentResolver& operator=(const SilentResolver&) = delete;

  // How many lookups of the name have begun.
  int Asked() const { return state_->Asked(); }

 private:
  class State {
   public:
    void Hang() {
      std::unique_lock lock(mutex_);
      ++asked_;
      ++hanging_;
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      --hanging_;
      changed_.notify_all();
    }
    void ReleaseAndWait() {
      std::unique_lock lock(mutex_);
      released_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(2), [this] { return hanging_ == 0; });
    }
    int Asked() const {
      std::lock_guard lock(mutex_);
      return asked_;
    }

   private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int asked_ = 0;
    int hanging_ = 0;
  };

  std::shared_ptr<State> state_;
  platform::ScopedResolverForTests installed_;
};

// Sets `flag` from a thread of its own `delay` after it is made, as a cancel button
// pressed on the window's thread sets the flag a worker polls; PressedAt() says
// when. Its thread waits on a condition, so going away ends it at once.
class PressLater {
 public:
  using Clock = std::chrono::steady_clock;

  PressLater(std::atomic<bool>& flag, std::chrono::milliseconds delay)
      : thread_([this, &flag, at = Clock::now() + delay] {
          std::unique_lock lock(mutex_);
          if (!stop_changed_.wait_until(lock, at, [this] { return stopping_; })) {
            flag = true;
            pressed_at_ = Clock::now();
          }
        }) {}
  ~PressLater() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_changed_.notify_all();
    thread_.join();
  }
  PressLater(const PressLater&) = delete;
  PressLater& operator=(const PressLater&) = delete;

  std::optional<Clock::time_point> PressedAt() const {
    std::lock_guard lock(mutex_);
    return pressed_at_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::optional<Clock::time_point> pressed_at_;
  std::thread thread_;  // last: it starts once everything it touches exists
};

}  // namespace testsupport
