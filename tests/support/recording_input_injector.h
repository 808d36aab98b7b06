#pragma once
// An InputInjector double: records every key event of every run as a line ("open",
// "release Shift", "press Control", "click V", "release Control", "drop"), with modifiers that
// the "user" holds, runs that can be refused, a focused window class, and a hook that runs at
// each click of V (where a test plays the application that fetches the pasted text).

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_injector.h"

namespace vo::test {

class RecordingInputInjector : public InputInjector {
 public:
  // What a run refuses: its opening, or the step whose event line matches (e.g. "click V").
  struct Refusal {
    std::string step;  // "open" or an event line
    std::string error;
  };

  Result<std::unique_ptr<KeyInjection>> open() override {
    std::lock_guard guard(state_->lock);
    state_->events.push_back("open");
    if (!state_->refusals.empty() && state_->refusals.front().step == "open") {
      std::string error = state_->refusals.front().error;
      state_->refusals.pop_front();
      return fail(error);
    }
    return std::unique_ptr<KeyInjection>(std::make_unique<Run>(state_));
  }

  WindowClass focused_window_class() override {
    std::lock_guard guard(state_->lock);
    return state_->window;
  }

  // Each refusal is used once, in order.
  void refuse(std::string step, std::string error) {
    std::lock_guard guard(state_->lock);
    state_->refusals.push_back({std::move(step), std::move(error)});
  }
  void hold_modifiers(std::vector<std::string> names) {
    std::lock_guard guard(state_->lock);
    state_->held = std::move(names);
  }
  void focus_window(WindowClass window) {
    std::lock_guard guard(state_->lock);
    state_->window = std::move(window);
  }
  void on_v_click(std::function<void()> hook) {
    std::lock_guard guard(state_->lock);
    state_->on_v = std::move(hook);
  }
  std::vector<std::string> events() const {
    std::lock_guard guard(state_->lock);
    return state_->events;
  }
  // How many runs got as far as a complete keystroke.
  int keystrokes() const {
    std::lock_guard guard(state_->lock);
    int count = 0;
    for (const auto& line : state_->events) count += line == "click V" ? 1 : 0;
    return count;
  }

 private:
  struct State {
    mutable std::mutex lock;
    std::vector<std::string> events;
    std::deque<Refusal> refusals;
    std::vector<std::string> held;
    WindowClass window;
    std::function<void()> on_v;
  };

  class Run : public KeyInjection {
   public:
    explicit Run(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Run() override {
      std::lock_guard guard(state_->lock);
      for (const auto& key : pressed_) state_->events.push_back("release " + key + " (drop)");
      state_->events.push_back("drop");
    }
    Status release_held_modifiers() override {
      std::lock_guard guard(state_->lock);
      for (const auto& key : state_->held) state_->events.push_back("release " + key);
      state_->held.clear();
      return ok();
    }
    Status press(InjectedKey key) override {
      auto done = step("press " + name(key));
      if (done) pressed_.push_back(name(key));
      return done;
    }
    Status release(InjectedKey key) override {
      auto done = step("release " + name(key));
      if (done) std::erase(pressed_, name(key));
      return done;
    }
    Status click(InjectedKey key) override {
      auto done = step("click " + name(key));
      if (!done || key != InjectedKey::V) return done;
      std::function<void()> hook;
      {
        std::lock_guard guard(state_->lock);
        hook = state_->on_v;
      }
      if (hook) hook();
      return done;
    }

   private:
    static std::string name(InjectedKey key) {
      switch (key) {
        case InjectedKey::Control:
          return "Control";
        case InjectedKey::Shift:
          return "Shift";
        case InjectedKey::V:
          return "V";
      }
      return "?";
    }
    Status step(const std::string& line) {
      std::lock_guard guard(state_->lock);
      if (!state_->refusals.empty() && state_->refusals.front().step == line) {
        std::string error = state_->refusals.front().error;
        state_->refusals.pop_front();
        state_->events.push_back(line + " refused");
        return fail(error);
      }
      state_->events.push_back(line);
      return ok();
    }

    std::shared_ptr<State> state_;
    std::vector<std::string> pressed_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vo::test
