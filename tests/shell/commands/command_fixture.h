#pragma once
// The page's commands on doubles: an application handle on virtual time with recorded events,
// a real history store in a temporary data folder, backends that record their calls and answer
// what the test scripts, a windows double, a launch-at-login double and a settings writer that
// keeps what it was given. Task commands queue until the test runs them.

#include <fmt/format.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "session/session_fixture.h"
#include "session/vocab_host.h"
#include "shell/commands/command_context.h"
#include "shell/commands/invoke_handler.h"
#include "support/temp_dir.h"

namespace vo::test {

class FakeWebWindows : public WebWindows {
 public:
  bool has_main_window() const override { return has_main; }
  void show_main_window() override { ++shown; }
  void exit(int code) override { exit_code = code; }

  bool has_main = true;
  int shown = 0;
  std::optional<int> exit_code;
};

class FakeLaunchAtLogin : public LaunchAtLogin {
 public:
  Status enable() override {
    calls.push_back("enable");
    if (enable_error) return fail(*enable_error);
    enabled = true;
    return ok();
  }
  Status disable() override {
    calls.push_back("disable");
    enabled = false;
    return fail("removal failures are not reported");
  }
  bool is_enabled() const override { return enabled; }

  std::optional<std::string> enable_error;
  bool enabled = false;
  std::vector<std::string> calls;
};

struct CommandFixture : SessionFixture {
  TempDir data;
  std::shared_ptr<HistoryStore> store;
  std::shared_ptr<FakeWebWindows> windows = std::make_shared<FakeWebWindows>();
  std::shared_ptr<FakeLaunchAtLogin> launch = std::make_shared<FakeLaunchAtLogin>();
  // Every call that reached a backend or the writer, in order.
  std::vector<std::string> calls;
  std::vector<AppConfig> written;
  std::optional<std::string> write_error;
  std::deque<std::function<void()>> tasks;
  CommandContext context{.app = app};

  CommandFixture() {
    HistoryStore::Options options;
    options.data_folder = [folder = data.path()] { return folder; };
    auto opened = HistoryStore::open(options);
    store = std::shared_ptr<HistoryStore>(std::move(*opened));
    state->history = store;

    context.windows = windows;
    context.launch_at_login = launch;
    context.write_config = [this](const AppConfig& config) -> Status {
      calls.push_back("write");
      if (write_error) return fail(*write_error);
      written.push_back(config);
      return ok();
    };
    context.vocab_host =
        std::make_shared<AppVocabHost>(app, context.write_config, nullptr, nullptr);
    context.spawn_task = [this](std::function<void()> task) { tasks.push_back(std::move(task)); };

    CommandBackends& b = context.backends;
    b.register_hotkeys = [this] {
      calls.push_back("register");
      return register_result();
    };
    b.enter_hotkey_capture = [this] { calls.push_back("enter capture"); };
    b.leave_hotkey_capture = [this] {
      std::uint32_t before = open_captures;
      if (open_captures > 0) --open_captures;
      return before;
    };
    b.end_capture_mode = [this] { calls.push_back("end capture mode"); };
    b.shortcuts_held_elsewhere = [this] {
      calls.push_back("look at shortcuts");
      return held_elsewhere;
    };
    b.cancel_dictation = [this] { calls.push_back("cancel"); };
    b.paste_last = [this] { return record("paste last"); };
    b.paste_text = [this](std::string_view text, bool restore) {
      return record(fmt::format("paste {}{}", text, restore ? " (restore)" : ""));
    };
    b.set_clipboard_text = [this](std::string_view text) {
      return record(fmt::format("clipboard {}", text));
    };
    b.retry_transcript = [this](std::int64_t id) -> Result<std::string> {
      calls.push_back(fmt::format("retry {}", id));
      return std::string("retried text");
    };
    b.list_input_devices = [] { return std::vector<InputDevice>{}; };
    b.start_mic_preview = [this](std::string_view device) {
      return record(fmt::format("preview {}", device));
    };
    b.stop_mic_preview = [this] { calls.push_back("stop preview"); };
    b.read_preview_level = [] { return 0.25f; };
    b.record_for_seconds = [this](std::string_view device, float seconds) -> Result<RecordedAudio> {
      calls.push_back(fmt::format("record {} {}", device, seconds));
      if (record_error) return fail(*record_error);
      RecordedAudio take;
      take.bytes.resize(1234);
      take.duration_ms = 1500;
      return take;
    };
    b.test_transcription = [] { return Result<std::string>("hello"); };
    b.apply_bridge_settings = [this] { calls.push_back("bridge"); };
    b.bridge_status_json = [] { return std::string(R"({"serverRunning":false})"); };
    b.rotate_bridge_token = [] { return Result<std::string>("vo_new"); };
    b.start_desktop_sign_in = [this] { return record("sign in"); };
    b.sign_out_json = [] { return std::string(R"({"signedIn":false,"email":null})"); };
    b.session_json = [] { return std::string(R"({"signedIn":false,"email":null})"); };
  }

  // What the next registration answers.
  std::function<Status()> register_result = [] { return ok(); };
  std::optional<std::string> backend_error;  // answered by paste, clipboard and preview calls
  std::optional<std::string> record_error;
  std::uint32_t open_captures = 0;
  // What the look at the shortcuts in force answers.
  std::vector<std::string> held_elsewhere;

  Status record(std::string call) {
    calls.push_back(std::move(call));
    if (backend_error) return fail(*backend_error);
    return ok();
  }

  // Calls the command on this thread; the answer of a main command, or none while a task waits.
  std::optional<Result<std::string>> call(std::string_view command, std::string_view args) {
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    invoke_handler(context, command, args, [answer](Result<std::string> reply) {
      EXPECT_FALSE(answer->has_value()) << "answered twice";
      *answer = std::move(reply);
    });
    last_answer = answer;
    return *answer;
  }
  // Runs the queued tasks; the answer of the last call.
  std::optional<Result<std::string>> run_tasks() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    return *last_answer;
  }

  std::int64_t insert(std::string text, std::string status = "ok") {
    NewTranscript row;
    row.text = std::move(text);
    row.status = std::move(status);
    return *store->insert(row);
  }

  std::shared_ptr<std::optional<Result<std::string>>> last_answer;
};

}  // namespace vo::test
