#pragma once
// The shell's steps on doubles: the session's fixture (the test thread is the main thread, events
// recorded, virtual time, fake pill window), windows that log what is asked of them, a tray
// builder that keeps the TraySpec it was given, and backends that log each call.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_windows.h"
#include "platform/tray_menu.h"
#include "platform/url_scheme_registration.h"
#include "session/session_fixture.h"
#include "shell/shell_context.h"

namespace vo::test {

class LoggingShellWindows : public ShellWindows {
 public:
  bool has_main_window() const override { return has_main_; }
  void show_main_window() override { log.push_back("show main"); }
  void hide_main_window() override { log.push_back("hide main"); }
  void exit(int code) override { log.push_back("exit " + std::to_string(code)); }

  bool has_main_ = true;
  std::vector<std::string> log;
};

class KeepingTrayBuilder : public TrayBuilder {
 public:
  Result<std::shared_ptr<Tray>> build(TraySpec spec) override {
    built = std::move(spec);
    if (failure) return fail(*failure);
    return std::shared_ptr<Tray>(tray);
  }

  std::optional<TraySpec> built;
  std::optional<std::string> failure;
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
};

// Setup registers from a thread of its own. While `hold` is set, a registration waits (10 s at
// most) until `release`; the schemes are recorded once their registration returns.
class LoggingUrlSchemes : public UrlSchemeRegistration {
 public:
  Status register_scheme(std::string_view scheme) override {
    std::unique_lock guard(lock_);
    ++started_;
    changed_.wait_for(guard, std::chrono::seconds(10), [this] { return !held_; });
    schemes_.emplace_back(scheme);
    threads_.push_back(std::this_thread::get_id());
    if (failure_) return fail(*failure_);
    return ok();
  }

  void fail_with(std::string message) {
    std::lock_guard guard(lock_);
    failure_ = std::move(message);
  }
  void hold() {
    std::lock_guard guard(lock_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard guard(lock_);
      held_ = false;
    }
    changed_.notify_all();
  }
  int started() const {
    std::lock_guard guard(lock_);
    return started_;
  }
  std::vector<std::string> schemes() const {
    std::lock_guard guard(lock_);
    return schemes_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard guard(lock_);
    return threads_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  int started_ = 0;
  std::vector<std::string> schemes_;
  std::vector<std::thread::id> threads_;
  std::optional<std::string> failure_;
};

struct ShellFixture : SessionFixture {
  std::shared_ptr<LoggingShellWindows> windows = std::make_shared<LoggingShellWindows>();
  std::shared_ptr<KeepingTrayBuilder> trays = std::make_shared<KeepingTrayBuilder>();
  std::shared_ptr<LoggingUrlSchemes> schemes = std::make_shared<LoggingUrlSchemes>();
  // Every backend call, in order, as a short text ("stop", "sign-in second auth://x").
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  std::optional<std::string> hotkey_failure;

  // The tray exists only once the shell has built it.
  ShellFixture() { app.set_tray(nullptr); }
  // The built tray's handlers hold the context, which holds the builder that keeps them.
  ~ShellFixture() {
    trays->built.reset();
    app.set_tray(nullptr);
  }
  ShellFixture(const ShellFixture&) = delete;
  ShellFixture& operator=(const ShellFixture&) = delete;

  ShellContext context() {
    ShellBackends backends;
    auto log = calls;
    backends.start_handsfree = [log] {
      log->push_back("start handsfree");
      return Status(fail("Microphone is busy"));
    };
    backends.stop_dictation = [log] { log->push_back("stop"); };
    backends.cancel_dictation = [log] { log->push_back("cancel"); };
    backends.register_hotkeys = [log, this]() -> Status {
      log->push_back("register hotkeys");
      if (hotkey_failure) return fail(*hotkey_failure);
      return ok();
    };
    backends.end_captures_and_reregister = [log] { log->push_back("end captures, register"); };
    backends.complete_sign_in_from_launch = [log](std::vector<std::string> links) {
      for (const auto& link : links) log->push_back("sign-in launch " + link);
    };
    backends.complete_sign_in_from_second_instance = [log](std::vector<std::string> links) {
      for (const auto& link : links) log->push_back("sign-in second " + link);
    };
    backends.apply_bridge_settings = [log] { log->push_back("bridge"); };
    backends.apply_launch_at_login = [log] {
      log->push_back("launch at login");
      return ok();
    };
    backends.start_max_length_watch = [log] { log->push_back("max-length watch"); };
    backends.start_background_loops = [log] { log->push_back("loops"); };
    return ShellContext{app, windows, trays, schemes, {"/usr/bin/velmora-ondrel"}, backends};
  }
};

}  // namespace vo::test
