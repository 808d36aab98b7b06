// The desktop shell with a small page of the test's own: the page served from memory under its
// policy, the host bridge's commands with their answers (at once, later from another thread,
// errors as plain text), launch at login, events held until the page listens and sent only to
// the windows they are addressed to, and nothing of an event kept once the page has it. Needs the
// test desktop's X server.

#include "platform/linux/gtk/gtk_desktop_shell.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "support/process_memory.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime owns malloc; GCC ships no header for its allocator's figures.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Fontconfig and JavaScriptCore keep caches, and libdbus the accessibility bridge's connection,
// for the life of the process; LeakSanitizer would report them at exit. They are theirs, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libdbus-1.so\n";
}

namespace vo {
namespace {

using nlohmann::json;

constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" crossorigin src="./app.js"></script>
</head><body><p id="out"></p></body></html>)";

// The page's script: reports each outcome through the "report" command, in order.
constexpr std::string_view kApp = R"JS(
const host = window.__velmoraHost;
const report = (o) => host.invoke("report", JSON.stringify(o));
const attempt = async (name, work) => {
  try { await report({ [name]: await work() }); }
  catch (e) { await report({ [name + "Error"]: e, type: typeof e }); }
};
(async () => {
  await report({ label: host.label, frozen: Object.isFrozen(host) });
  await report({
    secure: window.isSecureContext,
    clipboard: typeof (navigator.clipboard && navigator.clipboard.writeText),
  });
  await attempt("echo", () => host.invoke("echo", JSON.stringify({ x: 1, text: "é" })));
  await attempt("fail", () => host.invoke("fail", "{}"));
  await attempt("later", () => host.invoke("later", "{}"));
  await attempt("launch", async () => { await host.setLaunchAtLogin(true); return "on"; });
  await attempt("launchOff", async () => { await host.setLaunchAtLogin(false); return "off"; });
  await attempt("inline", () => new Promise((resolve) => {
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true;";
    document.head.appendChild(s);
    setTimeout(() => resolve(window.__inlineRan === true ? "ran" : "blocked"), 50);
  }));
  await attempt("network", () => fetch("http://127.0.0.1:9/").then(() => "reached", () => "blocked"));
  await attempt("missing", () => fetch("./missing.txt").then((r) => "status " + r.status, () => "failed"));
  const events = [];
  host.onEvent((name, payload) => {
    events.push([name, payload]);
    if (name === "test://last") report({ events });
  });
  await report({ listening: true });
})();
)JS";

// The page of the memory case: counts the events it is sent and says how many at each mark.
constexpr std::string_view kCountingApp = R"JS(
const host = window.__velmoraHost;
let count = 0;
host.onEvent((name) => {
  count++;
  if (name === "test://mark") host.invoke("report", JSON.stringify({ count }));
});
host.invoke("report", JSON.stringify({ listening: true }));
)JS";

// The bytes the process has taken from its allocator and not given back.
std::size_t heap_bytes_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

struct Page {
  std::vector<json> reports;
  bool done = false;
};

// The page `app` (its script) in a visible window of each label, under the pages' policy.
DesktopSpec test_page_spec(std::string_view app, std::initializer_list<const char*> labels) {
  DesktopSpec spec;
  spec.assets = [app](std::string_view path) -> std::optional<PageAsset> {
    if (path == "/index.html") return PageAsset{"text/html; charset=utf-8", kIndex};
    if (path == "/app.js") return PageAsset{"text/javascript; charset=utf-8", app};
    return std::nullopt;
  };
  spec.content_security_policy = "default-src 'self'; script-src 'self'; connect-src 'self'";
  for (const char* label : labels) {
    WebWindowSpec window;
    window.label = label;
    window.title = std::string("shell test ") + label;
    window.width = 320;
    window.height = 200;
    window.visible_at_start = true;
    spec.windows.push_back(window);
  }
  return spec;
}

// Runs the shell until a page ends it, or for `limit_seconds` at most (then with code 2).
int run_for(GtkDesktopShell& shell, unsigned limit_seconds) {
  const guint limit = g_timeout_add_seconds(
      limit_seconds,
      [](gpointer data) {
        static_cast<GtkDesktopShell*>(data)->windows()->exit(2);
        return G_SOURCE_REMOVE;
      },
      &shell);
  const int code = shell.run(nullptr);
  if (code != 2) g_source_remove(limit);
  return code;
}

class GtkDesktopShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "no X display for GTK";
      GTEST_SKIP() << "no X display for GTK: run inside scripts/with-services";
    }
  }
};

TEST_F(GtkDesktopShellTest, ThePageTalksToTheCoreThroughTheHostBridge) {
  std::map<std::string, Page> pages;
  std::vector<bool> launch_requests;
  std::unique_ptr<GtkDesktopShell> shell;

  DesktopSpec spec = test_page_spec(kApp, {"main", "overlay"});
  spec.handlers.on_launch_at_login = [&](bool enabled) -> Status {
    launch_requests.push_back(enabled);
    if (!enabled) return fail("Could not remove the entry");
    return ok();
  };
  spec.handlers.on_command = [&](std::string_view label, std::string command, std::string args,
                                 PageReply reply) {
    Page& page = pages[std::string(label)];
    if (command == "report") {
      page.reports.push_back(json::parse(args));
      reply(std::string("null"));
      if (page.reports.back().contains("listening")) {
        // Only now does the last event go out; the two before it were held for the page.
        shell->events()->emit_to(label, "test://last", "null");
      }
      if (page.reports.back().contains("events")) page.done = true;
      if (pages["main"].done && pages["overlay"].done) shell->windows()->exit(0);
      return;
    }
    if (command == "echo") return reply(args);
    if (command == "fail") return reply(fail("Nope: ünïcode"));
    if (command == "later") {
      std::thread([reply] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply(std::string("\"from a worker\""));
      }).detach();
      return;
    }
    reply(fail("Command " + command + " not found"));
  };

  auto opened = GtkDesktopShell::open(std::move(spec));
  ASSERT_TRUE(opened) << opened.error();
  shell = std::move(*opened);
  // Sent before either page exists: held for each view until its page listens.
  shell->events()->emit("test://first", "1");
  shell->events()->emit_to("main", "test://second", "\"to main\"");
  shell->events()->emit_to("nowhere", "test://lost", "0");
  ASSERT_EQ(run_for(*shell, 30), 0) << "the pages did not finish within 30 s";

  for (const char* label : {"main", "overlay"}) {
    SCOPED_TRACE(label);
    auto reports = pages[label].reports;
    ASSERT_EQ(reports.size(), 12u);
    EXPECT_EQ(reports[0], json({{"label", label}, {"frozen", true}}));
    // The page's origin counts as secure, so the clipboard API is there for it.
    EXPECT_EQ(reports[1], json({{"secure", true}, {"clipboard", "function"}}));
    reports.erase(reports.begin() + 1);
    EXPECT_EQ(reports[1], json({{"echo", R"({"x":1,"text":"é"})"}}));
    EXPECT_EQ(reports[2], json({{"failError", "Nope: ünïcode"}, {"type", "string"}}));
    EXPECT_EQ(reports[3], json({{"later", "\"from a worker\""}}));
    EXPECT_EQ(reports[4], json({{"launch", "on"}}));
    EXPECT_EQ(reports[5],
              json({{"launchOffError", "Could not remove the entry"}, {"type", "string"}}));
    EXPECT_EQ(reports[6], json({{"inline", "blocked"}}));
    EXPECT_EQ(reports[7], json({{"network", "blocked"}}));
    EXPECT_EQ(reports[8], json({{"missing", "failed"}}));
    EXPECT_EQ(reports[9], json({{"listening", true}}));
    json events = json::array({json::array({"test://first", "1"})});
    if (std::string(label) == "main")
      events.push_back(json::array({"test://second", "\"to main\""}));
    events.push_back(json::array({"test://last", "null"}));
    EXPECT_EQ(reports[10], json({{"events", events}}));
  }
  // The two pages run side by side: two requests to switch on, two to switch off.
  EXPECT_EQ(std::count(launch_requests.begin(), launch_requests.end(), true), 2);
  EXPECT_EQ(std::count(launch_requests.begin(), launch_requests.end(), false), 2);
}

// A program that runs for days sends its pages a few events per dictation: what the core hands
// WebKit for each one must be gone once the page has it. The events go in rounds, as takes send
// them, each round ending with a mark that the page answers.
TEST_F(GtkDesktopShellTest, EventsSentToAPageLeaveNothingBehindInTheCore) {
  constexpr int kRoundEvents = 100;
  constexpr int kWarmUpRounds = 5;
  constexpr int kMeasuredRounds = 40;
  const std::string payload = json(std::string(4096, 'x')).dump();

  std::unique_ptr<GtkDesktopShell> shell;
  std::vector<int> counts;
  std::size_t before = 0;
  std::size_t after = 0;
  const auto send_round = [&] {
    for (int i = 0; i < kRoundEvents; ++i) shell->events()->emit("test://take", payload);
    shell->events()->emit("test://mark", "null");
  };

  DesktopSpec spec = test_page_spec(kCountingApp, {"main"});
  spec.handlers.on_command = [&](std::string_view, std::string command, std::string args,
                                 PageReply reply) {
    reply(std::string("null"));
    if (command != "report") return;
    const json report = json::parse(args);
    if (report.contains("count")) counts.push_back(report.at("count").get<int>());
    const int rounds = static_cast<int>(counts.size());
    if (rounds == kWarmUpRounds) before = heap_bytes_in_use();
    if (rounds < kWarmUpRounds + kMeasuredRounds) return send_round();
    after = heap_bytes_in_use();
    shell->windows()->exit(0);
  };

  auto opened = GtkDesktopShell::open(std::move(spec));
  ASSERT_TRUE(opened) << opened.error();
  shell = std::move(*opened);
  ASSERT_EQ(run_for(*shell, 60), 0) << "the page did not take the events within 60 s";

  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kWarmUpRounds + kMeasuredRounds));
  EXPECT_EQ(counts.back(), (kWarmUpRounds + kMeasuredRounds) * (kRoundEvents + 1));
  // 4,000 events of 4 KiB are 16 MiB handed over; a copy kept of each would show here.
  const double grown_mib = (static_cast<double>(after) - static_cast<double>(before)) / 1048576.0;
  EXPECT_LT(grown_mib, 1.0) << "the core's heap grew while its page took "
                            << kMeasuredRounds * kRoundEvents << " events";
}

// The environment a process was started with, "NAME=value" each.
std::vector<std::string> start_environment(pid_t pid) {
  std::vector<std::string> entries;
  std::string all = test::read_file("/proc/" + std::to_string(pid) + "/environ");
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    entries.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

// WebKit's web process paints the pages on the CPU: on the GPU (Mesa's software renderer here)
// its painting threads now and then corrupted its heap while the pill's layers were composited.
TEST_F(GtkDesktopShellTest, TheWebProcessPaintsOnTheCpu) {
  DesktopSpec spec = test_page_spec(kCountingApp, {"main"});
  std::unique_ptr<GtkDesktopShell> shell;
  std::optional<pid_t> web;
  // The page's first command comes from the web process, which is running by then.
  spec.handlers.on_command = [&](std::string_view, std::string, std::string, PageReply reply) {
    reply(std::string("null"));
    web = test::webkit_web_process(::getpid());
    shell->windows()->exit(0);
  };
  auto opened = GtkDesktopShell::open(std::move(spec));
  ASSERT_TRUE(opened) << opened.error();
  shell = std::move(*opened);
  ASSERT_EQ(run_for(*shell, 60), 0) << "the page did not speak within 60 s";
  ASSERT_TRUE(web) << "no web process";
  const auto environment = start_environment(*web);
  EXPECT_NE(
      std::find(environment.begin(), environment.end(), std::string(kCpuPaintingVariable) + "=1"),
      environment.end());
}

}  // namespace
}  // namespace vo
