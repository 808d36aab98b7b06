#pragma once
// A real GTK window with one text field, in a process of its own (the vo_text_field_window
// helper built next to the test binaries), that a test drives line by line: set or read the
// field's text, focus it, put a text or an image on the clipboard, read the clipboard as GTK
// does. Every answer is awaited for a bounded time.
//
// The window publishes its field on the session's accessibility bus like any GTK application.
// Tests share one desktop, so another test's window may take the focus for a moment: tests
// that need the focus re-focus and retry within their bounds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/line_escape.h"
#include "support/private_x_server.h"

namespace vo::test {

class TextFieldWindow {
 public:
  // `options`: "--password", "--title NAME"; `display`: another X display than DISPLAY.
  explicit TextFieldWindow(std::vector<std::string> options = {}, std::string display = {}) {
    std::vector<std::string> argv{helper_path().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> env{"GDK_BACKEND=x11", "NO_AT_BRIDGE=0"};
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    auto started = ChildProcess::start(argv, env, /*quiet=*/true);
    if (!started) return;
    process_.emplace(std::move(*started));
    auto line = process_->read_line(deadline_in(std::chrono::seconds(20)));
    ready_ = line && *line == "ready";
  }

  bool ready() const { return ready_; }

  bool set_text(std::string_view text) { return command("set " + escape_line(text)) == "ok"; }
  std::optional<std::string> text() { return text_answer(command("get")); }
  bool focus() { return command("focus") == "ok"; }
  bool copy(std::string_view text) { return command("copy " + escape_line(text)) == "ok"; }
  bool copy_image() { return command("copy-image") == "ok"; }
  // The clipboard's text as GTK reads it; none when it has none or the answer did not come.
  std::optional<std::string> paste() { return text_answer(command("paste")); }
  // The keys pressed in the window since the last call, by keysym name ("Escape", "space", "a");
  // none when the answer did not come.
  std::optional<std::vector<std::string>> key_presses() {
    const auto answer = command("keys");
    if (!answer || !answer->starts_with("keys")) return std::nullopt;
    std::vector<std::string> names;
    std::istringstream words(answer->substr(4));
    for (std::string name; words >> name;) names.push_back(name);
    return names;
  }

  static std::filesystem::path helper_path() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vo_text_field_window";
  }

 private:
  std::optional<std::string> command(const std::string& line) {
    if (!process_ || !process_->write(line + "\n")) return std::nullopt;
    return process_->read_line(deadline_in(std::chrono::seconds(10)));
  }

  static std::optional<std::string> text_answer(const std::optional<std::string>& answer) {
    if (!answer || !answer->starts_with("text ")) return std::nullopt;
    return unescape_line(answer->substr(5));
  }

  std::optional<ChildProcess> process_;
  bool ready_ = false;
};

// True inside scripts/with-services (Xvfb, the D-Bus session, the accessibility bus).
inline bool test_desktop_present() {
  return test_services_running() && std::getenv("DISPLAY") != nullptr;
}

}  // namespace vo::test

// Skips the test outside the test desktop; under CI a missing desktop fails it.
#define VO_REQUIRE_TEST_DESKTOP()                                                              \
  do {                                                                                         \
    if (!::vo::test::test_desktop_present()) {                                                 \
      const char* ci = std::getenv("CI");                                                      \
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "the test desktop is missing"; \
      GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";              \
    }                                                                                          \
  } while (false)
