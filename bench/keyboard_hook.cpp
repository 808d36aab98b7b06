// Whether the keyboard hook delays typing, on an X server of the bench's own (Xvfb) with a
// focused window and keys typed through XTest:
//   KeyPressToWindow  the time from the XTest press to its arrival in the focused window,
//                     without the hook (`hook:0`), with the hook running and the key not
//                     grabbed (`hook:1`, every key but the few the hook may swallow), and with
//                     the key grabbed and passed on by the hook's verdict (`hook:2`, what a
//                     grabbed chord key costs when it is not the chord: the press waits for the
//                     hook's answer and is replayed). Counter `ratio_to_no_hook`: the mean
//                     time over the mean of `hook:0` (run first); the goal is at most 1.05 for
//                     keys that pass on.
//   HookThreadIdle    one second without key events: the hook thread's CPU time
//                     (`cpu_us_per_s`) and how often it woke up (`wakeups_per_s`, its
//                     voluntary context switches); both should be 0.
// The hook is the real X11 source driving the real decisions with the default shortcuts over
// a session that never records, so nothing but the key handling runs.

#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/x11/x11_keyboard_source.h"
#include "platform/system_clock.h"
#include "session/keys/hook_decisions.h"
#include "session/keys/shortcuts.h"
#include "support/private_x_server.h"
#include "support/x_key_window.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A session that stays idle: the decisions run in full, nothing records.
class IdleSession final : public vo::HookSession {
 public:
  vo::Phase phase() const override { return vo::Phase::Idle; }
  std::optional<vo::RecordSource> record_source() const override { return std::nullopt; }
  bool is_early_release() const override { return false; }
  void begin_session(vo::RecordSource) override {}
  vo::Status start_dictation(vo::RecordSource, bool) override { return vo::fail("Busy"); }
  void abort_start() override {}
  void stop_dictation() override {}
  void toggle_handsfree() override {}
  void on_handsfree_key() override {}
  void on_cancel_key() override {}
  void on_paste_last_key() override {}
};

// The hook on its own thread: the X11 source feeding the decisions.
class RunningHook {
 public:
  explicit RunningHook(const std::string& display) {
    auto set =
        vo::parse_hotkey_set(vo::Hotkeys{"Ctrl+Win", "Ctrl+Win+Space", "Shift+Alt+Z", "Escape"});
    vo::install_hotkey_set(*set);
    auto opened = vo::X11KeyboardSource::open(display);
    if (!opened) return;
    source_ = std::move(*opened);
    std::vector<vo::KeyGrab> grabs =
        vo::keys_to_grab(*set, vo::Phase::Idle, std::nullopt, false, false);
    // F5 is grabbed too but is no chord: its presses are answered "pass" and replayed.
    grabs.push_back(vo::KeyGrab{.virtual_key = 0x74});
    thread_ = std::thread([this] {
      tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
      source_->run([this](const vo::KeyEvent& event, const vo::KeyState& keys) {
        return engine_.keyboard_hook_proc(event, keys);
      });
    });
    while (tid_ == 0) std::this_thread::sleep_for(1ms);
    // In place once the running source has taken them.
    source_->set_grabs(grabs);
  }
  ~RunningHook() {
    if (source_) source_->stop();
    if (thread_.joinable()) thread_.join();
    vo::install_hotkey_set(std::nullopt);
  }

  bool running() const { return source_ != nullptr; }
  pid_t tid() const { return tid_; }
  pthread_t handle() { return thread_.native_handle(); }

 private:
  IdleSession session_;
  vo::ProcessFlags flags_;
  vo::SystemClock clock_;
  vo::KeyboardHookEngine engine_{session_, flags_, clock_};
  std::unique_ptr<vo::X11KeyboardSource> source_;
  std::thread thread_;
  std::atomic<pid_t> tid_{0};
};

struct Desktop {
  vo::test::PrivateXServer server;
  std::optional<vo::test::KeyWindow> window;

  Desktop() {
    if (server.running()) window.emplace(server.display());
  }
  bool ready() const { return window && window->ready(); }
};

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

double no_hook_mean_us = 0;

void KeyPressToWindow(benchmark::State& state) {
  Desktop& d = desktop();
  if (!d.ready()) {
    state.SkipWithError("Xvfb could not be started");
    return;
  }
  const int mode = static_cast<int>(state.range(0));
  std::optional<RunningHook> hook;
  if (mode > 0) {
    hook.emplace(d.server.display());
    if (!hook->running()) {
      state.SkipWithError("the keyboard source could not be opened");
      return;
    }
  }
  const unsigned long key = mode == 2 ? XK_F5 : XK_a;
  // The hook's thread selects its events first; a few presses warm both paths up.
  for (int i = 0; i < 20; ++i) {
    d.window->tap(key);
    d.window->wait_for_press(key, 1s);
  }
  double total_us = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    d.window->press(key);
    if (!d.window->wait_for_press(key, 2s)) {
      state.SkipWithError("the key did not arrive");
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total_us += seconds * 1e6;
    d.window->release(key);
  }
  const double mean_us = total_us / static_cast<double>(state.iterations());
  if (mode == 0) no_hook_mean_us = mean_us;
  state.counters["mean_us"] = mean_us;
  if (no_hook_mean_us > 0) state.counters["ratio_to_no_hook"] = mean_us / no_hook_mean_us;
}
BENCHMARK(KeyPressToWindow)
    ->ArgName("hook")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

long voluntary_switches(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
  }
  return -1;
}

double thread_cpu_seconds(pthread_t thread) {
  clockid_t clock_id;
  if (pthread_getcpuclockid(thread, &clock_id) != 0) return 0;
  timespec now{};
  clock_gettime(clock_id, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void HookThreadIdle(benchmark::State& state) {
  Desktop& d = desktop();
  if (!d.ready()) {
    state.SkipWithError("Xvfb could not be started");
    return;
  }
  RunningHook hook(d.server.display());
  if (!hook.running()) {
    state.SkipWithError("the keyboard source could not be opened");
    return;
  }
  // Settled: the source has started and handled a key.
  d.window->tap(XK_a);
  d.window->wait_for_press(XK_a, 1s);
  std::this_thread::sleep_for(200ms);
  double cpu = 0;
  long wakeups = 0;
  double seconds = 0;
  for (auto _ : state) {
    const long switches_before = voluntary_switches(hook.tid());
    const double cpu_before = thread_cpu_seconds(hook.handle());
    const auto start = Clock::now();
    std::this_thread::sleep_for(1s);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    cpu += thread_cpu_seconds(hook.handle()) - cpu_before;
    wakeups += voluntary_switches(hook.tid()) - switches_before;
    seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["cpu_us_per_s"] = cpu * 1e6 / seconds;
  state.counters["wakeups_per_s"] = static_cast<double>(wakeups) / seconds;
}
BENCHMARK(HookThreadIdle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
