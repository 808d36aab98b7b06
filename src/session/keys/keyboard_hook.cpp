#include "session/keys/keyboard_hook.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json/writer.h"
#include "common/log.h"
#include "common/threads.h"
#include "session/keys/hook_decisions.h"
#include "session/keys/hook_session.h"
#include "session/recording/recording_control.h"
#include "settings/page_events.h"

namespace vo {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kThreadName = "velmora-keyboard-hook";
constexpr std::string_view kHotkeyErrorText =
    "Couldn't start keyboard shortcuts. Try restarting Velmora Ondrel.";
constexpr std::string_view kNoSourceText = "no keyboard source is installed";
// A stopped source returns from its run at once; the bound only keeps a stuck one from hanging
// the caller.
constexpr auto kStopWait = 5s;

// The recording control on the application, as the hook's decisions use it.
class AppHookSession final : public HookSession {
 public:
  explicit AppHookSession(ApplicationHandle app) : app_(std::move(app)) {}

  // The source of the key event being handled, for the grabs of a recording start.
  void handling(KeyboardSource* source) { source_ = source; }

  Phase phase() const override { return app_.state().phase.get(); }
  std::optional<RecordSource> record_source() const override {
    return app_.state().record_source.get();
  }
  bool is_early_release() const override { return vo::is_early_release(app_); }
  // The lock key and the Escape cancel are taken before the microphone opens (which may take
  // 600 ms): a press meanwhile waits for the hook instead of reaching the application.
  void begin_session(RecordSource mode) override {
    vo::begin_session(app_, mode);
    if (source_ == nullptr) return;
    // Read through the set reader the hook procedure holds for the event.
    const std::optional<HotkeySet> set = installed_hotkey_set();
    if (!set) return;
    source_->set_grabs(
        keys_to_grab(*set, Phase::Recording, mode, /*cancel_armed=*/true, capture_mode));
  }
  Status start_dictation(RecordSource mode, bool already_begun) override {
    return vo::start_dictation(app_, mode, already_begun);
  }
  void abort_start() override { vo::abort_start(app_); }
  void stop_dictation() override { vo::stop_dictation(app_); }
  void toggle_handsfree() override { vo::toggle_handsfree(app_); }
  void on_handsfree_key() override { vo::on_handsfree_key(app_); }
  void on_cancel_key() override { vo::on_cancel_key(app_); }
  void on_paste_last_key() override { vo::on_paste_last_key(app_); }

 private:
  ApplicationHandle app_;
  KeyboardSource* source_ = nullptr;
};

// The hook's process-wide state.
struct HookProcess {
  std::mutex lock;
  KeyboardSourceFactory open_source;
  // Set by the first registration and kept (until stop_keyboard_hook).
  std::optional<ApplicationHandle> hook_app;
  std::unique_ptr<AppHookSession> session;
  std::unique_ptr<KeyboardHookEngine> engine;
  // Present while the hook thread runs it.
  std::shared_ptr<KeyboardSource> source;
  bool thread_running = false;
  std::condition_variable thread_ended;
  std::atomic<bool> hook_thread_started{false};
  // The keys another program holds that were named, and the set they were found for.
  std::vector<KeyGrab> named_held_elsewhere;
  std::optional<HotkeySet> held_elsewhere_set;
  // What the last look found, and the set it looked at.
  std::vector<KeyGrab> last_look;
  std::optional<HotkeySet> last_look_set;
};

// Never destroyed: the hook thread is detached and may still run while the process exits.
HookProcess& hook_process() {
  static HookProcess& process = *new HookProcess;
  return process;
}

// Set while this thread is inside the hook procedure, which holds the shortcut set's read lock:
// a grab refresh asked for then is done right after the procedure instead.
thread_local bool in_hook_procedure = false;

// Every key the hook takes in some state of a dictation (`keys_to_grab` while idle, in a
// push-to-talk and in a hands-free recording, with the cancel armed), once each, except those
// taken with any modifiers, which no other program can hold whole.
std::vector<KeyGrab> keys_of_every_state(const HotkeySet& set) {
  struct State {
    Phase phase;
    std::optional<RecordSource> source;
    bool cancel_armed;
  };
  constexpr State kStates[] = {{Phase::Idle, std::nullopt, false},
                               {Phase::Recording, RecordSource::PushToTalk, true},
                               {Phase::Recording, RecordSource::HandsFree, true}};
  std::vector<KeyGrab> every_key;
  for (const State& state : kStates) {
    for (const KeyGrab& grab : keys_to_grab(set, state.phase, state.source, state.cancel_armed,
                                            /*capturing=*/false)) {
      if (grab.any_modifiers || std::ranges::find(every_key, grab) != every_key.end()) continue;
      every_key.push_back(grab);
    }
  }
  return every_key;
}

// Opens the source and starts the thread that runs it.
Status start_hook_thread(HookProcess& process) {
  KeyboardSourceFactory open_source;
  std::optional<ApplicationHandle> app;
  {
    std::lock_guard guard(process.lock);
    open_source = process.open_source;
    app = process.hook_app;
  }
  if (!open_source || !app) return fail(std::string(kNoSourceText));
  auto opened = open_source();
  if (!opened) return fail(opened.error());
  ApplicationHandle thread_app = *app;
  {
    std::lock_guard guard(process.lock);
    process.source = std::shared_ptr<KeyboardSource>(std::move(*opened));
    process.thread_running = true;
  }
  Status started = start_detached_thread(std::string(kThreadName),
                                         [thread_app] { run_keyboard_hook(thread_app); });
  if (!started) {
    std::lock_guard guard(process.lock);
    process.source.reset();
    process.thread_running = false;
  }
  return started;
}

}  // namespace

void install_keyboard_source(KeyboardSourceFactory open_source) {
  HookProcess& process = hook_process();
  std::lock_guard guard(process.lock);
  process.open_source = std::move(open_source);
}

Status spawn_keyboard_hook(const ApplicationHandle& app, HotkeySet set) {
  HookProcess& process = hook_process();
  {
    std::lock_guard guard(process.lock);
    if (!process.hook_app) {
      process.hook_app = app;
      process.session = std::make_unique<AppHookSession>(app);
      process.engine =
          std::make_unique<KeyboardHookEngine>(*process.session, app.flags(), app.clock());
    }
  }
  install_hotkey_set(std::move(set));
  if (!process.hook_thread_started.exchange(true)) {
    Status started = start_hook_thread(process);
    if (!started) {
      process.hook_thread_started = false;
      return fail(fmt::format("Could not start keyboard hook: {}", started.error()));
    }
  }
  refresh_keyboard_grabs();
  return ok();
}

void run_keyboard_hook(const ApplicationHandle& app) {
  HookProcess& process = hook_process();
  std::shared_ptr<KeyboardSource> source;
  KeyboardHookEngine* engine = nullptr;
  AppHookSession* session = nullptr;
  {
    std::lock_guard guard(process.lock);
    source = process.source;
    engine = process.engine.get();
    session = process.session.get();
  }
  Status result = fail(std::string(kNoSourceText));
  if (source && engine && session) {
    result = source->run([&](const KeyEvent& event, const KeyState& keys_before) {
      session->handling(source.get());
      in_hook_procedure = true;
      const KeyVerdict verdict = engine->keyboard_hook_proc(event, keys_before);
      in_hook_procedure = false;
      session->handling(nullptr);
      // What the event changed (a recording started, locked or stopped) decides the next grabs.
      refresh_keyboard_grabs();
      return verdict;
    });
  }
  if (!result) {
    log_error("Velmora Ondrel: keyboard hook failed: {}", result.error());
    app.emit(kHotkeyErrorEvent, json::string_text(kHotkeyErrorText));
  }
  {
    std::lock_guard guard(process.lock);
    process.source.reset();
    process.thread_running = false;
    // The next registration starts a new thread.
    process.hook_thread_started = false;
  }
  process.thread_ended.notify_all();
}

void refresh_keyboard_grabs() {
  if (in_hook_procedure) return;
  HookProcess& process = hook_process();
  std::shared_ptr<KeyboardSource> source;
  std::optional<ApplicationHandle> app;
  {
    std::lock_guard guard(process.lock);
    source = process.source;
    app = process.hook_app;
  }
  if (!source || !app) return;
  const std::optional<HotkeySet> set = installed_hotkey_set();
  if (!set) {
    source->set_grabs({});
    return;
  }
  AppState& state = app->state();
  source->set_grabs(keys_to_grab(*set, state.phase.get(), state.record_source.get(),
                                 app->flags().cancel_armed, capture_mode));
}

std::optional<std::vector<KeyGrab>> keys_held_elsewhere() {
  if (in_hook_procedure) return std::nullopt;
  HookProcess& process = hook_process();
  std::shared_ptr<KeyboardSource> source;
  {
    std::lock_guard guard(process.lock);
    source = process.source;
  }
  const std::optional<HotkeySet> set = installed_hotkey_set();
  if (!source || !set) return std::nullopt;
  if (capture_mode) {
    // A capture takes no keys, and a look might: the last answer stands until it ends.
    std::lock_guard guard(process.lock);
    if (process.last_look_set == set) return process.last_look;
    return std::vector<KeyGrab>{};
  }
  std::vector<KeyGrab> held = source->held_elsewhere(keys_of_every_state(*set));
  std::lock_guard guard(process.lock);
  process.last_look = held;
  process.last_look_set = set;
  return held;
}

std::optional<std::vector<KeyGrab>> keys_newly_held_elsewhere() {
  if (capture_mode) return std::nullopt;
  const std::optional<HotkeySet> set = installed_hotkey_set();
  std::optional<std::vector<KeyGrab>> held = keys_held_elsewhere();
  if (!held || !set) return std::nullopt;
  std::vector<KeyGrab> fresh;
  HookProcess& process = hook_process();
  std::lock_guard guard(process.lock);
  if (process.held_elsewhere_set != set) {
    process.held_elsewhere_set = set;
    process.named_held_elsewhere.clear();
  }
  for (const KeyGrab& grab : *held) {
    if (std::ranges::find(process.named_held_elsewhere, grab) ==
        process.named_held_elsewhere.end()) {
      fresh.push_back(grab);
    }
  }
  process.named_held_elsewhere = std::move(*held);
  return fresh;
}

void stop_keyboard_hook() {
  HookProcess& process = hook_process();
  std::unique_lock guard(process.lock);
  if (process.source) process.source->stop();
  const bool ended =
      process.thread_ended.wait_for(guard, kStopWait, [&] { return !process.thread_running; });
  // A thread that did not end still uses the engine: keep it.
  if (!ended) return;
  process.hook_app.reset();
  process.engine.reset();
  process.session.reset();
  process.named_held_elsewhere.clear();
  process.held_elsewhere_set.reset();
  process.last_look.clear();
  process.last_look_set.reset();
}

}  // namespace vo
