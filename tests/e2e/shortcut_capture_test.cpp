// Shortcut capture in the program's own Settings page, as a user meets it: the page found on the
// accessibility bus, the field clicked with the pointer, and the keys pressed and released as
// real X11 key events (xdotool) that WebKitGTK turns into the page's key events, in the order a
// hand presses them. What counts is what the program stored in config.json.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "page_on_the_bus.h"
#include "running_program.h"
#include "support/eventually.h"
#include "support/fake_openai_service.h"
#include "support/file_text.h"
#include "support/private_desktop.h"
#include "support/program_home.h"
#include "support/text_field_window.h"
#include "support/text_lines.h"
#include "support/window_close_request.h"

// Last: Xlib's macros (None, Status, Bool, ...) would break the headers above.
#include <X11/Xlib.h>

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// The field's roles: a button that shows whether it listens (pressed) is a toggle button.
const std::vector<std::string> kButtonRoles = {"toggle button", "push button"};
// The shortcut problem's banner (an ARIA alert), named by its title.
const std::vector<std::string> kAlertRoles = {"notification", "alert"};

// Another push-to-talk than the shipped Ctrl+Win, so that capturing Ctrl+Super changes it.
constexpr const char* kSettings = R"({
  "onboardingCompletedAt": "2026-01-01T00:00:00+00:00",
  "hotkeys": {"pushToTalk": "Ctrl+Alt", "handsFree": "Ctrl+Win+Space",
              "pasteLast": "Shift+Alt+Z", "cancel": "Escape"},
  "soundEffects": false,
  "muteMediaWhileRecording": false
})";

constexpr std::string_view kCaptureModifiers = "velmora-ondrel://capture-modifiers";

// The core sends the held modifiers every 25 ms while a capture is open; a capture is closed once
// they have stopped for ten times that.
bool capture_reports_stop(const RunningProgram& program) {
  return eventually(
      [&] {
        const std::size_t before = program.events(std::string(kCaptureModifiers)).size();
        std::this_thread::sleep_for(250ms);
        return program.events(std::string(kCaptureModifiers)).size() == before;
      },
      20s, 0ms);
}

struct CaptureCase {
  const char* name;
  const char* label;                  // the field's label, which starts its accessible name
  const char* hotkey;                 // its member of "hotkeys" in config.json
  std::vector<std::string> presses;   // xdotool key names, in order
  std::vector<std::string> releases;  // in order
  const char* stored;
  const char* shown;  // the field's text afterwards
};

class ShortcutCaptureOnTheDesktop : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_services_running()) {
      if (ci_run()) FAIL() << "the test desktop is missing";
      GTEST_SKIP() << "needs the test desktop: run inside scripts/with-services";
    }
    ASSERT_TRUE(desktop.running()) << "Xvfb or openbox could not be started";
    write_file(home.data() / "config.json", kSettings);
  }

  std::string tool(const std::vector<std::string>& argv) {
    std::vector<std::string> command{"env", "DISPLAY=" + desktop.display()};
    command.insert(command.end(), argv.begin(), argv.end());
    auto result = run_program(command, {}, 10s);
    return result && result->status == 0 ? result->output : std::string();
  }

  std::vector<std::string> env() const {
    return home.env({"DISPLAY=" + desktop.display(), "VELMORA_ONDREL_TRACE_EVENTS=1"});
  }

  std::optional<std::string> stored_hotkey(const std::string& member) const {
    const auto settings = nlohmann::json::parse(read_file(home.data() / "config.json"), nullptr,
                                                /*allow_exceptions=*/false);
    if (!settings.is_object() || !settings.contains("hotkeys")) return std::nullopt;
    const auto& hotkeys = settings["hotkeys"];
    if (!hotkeys.contains(member) || !hotkeys[member].is_string()) return std::nullopt;
    return hotkeys[member].get<std::string>();
  }

  // Brings the element into view and clicks its centre with the pointer, until `took` holds (a
  // few tries: a click may land while the page still scrolls).
  bool click_until(const PageOnTheBus& page, const std::string& name_prefix,
                   const std::function<bool()>& took) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!eventually([&] { return page.find(kButtonRoles, name_prefix).has_value(); }, 30s,
                      100ms)) {
        return false;
      }
      page.scroll_into_view(kButtonRoles, name_prefix);
      const auto element = page.find(kButtonRoles, name_prefix);
      if (!element) continue;
      tool({"xdotool", "mousemove", std::to_string(element->centre_x()),
            std::to_string(element->centre_y()), "click", "1"});
      if (eventually(took, 10s, 50ms)) return true;
    }
    return false;
  }

  // Clicks the sidebar's Settings entry until the Settings page shows.
  bool open_settings_page(const PageOnTheBus& page) {
    return click_until(page, "Settings",
                       [&] { return page.find(kButtonRoles, "Push-to-talk ").has_value(); });
  }
  // Clicks the sidebar's History entry until the Settings page has gone.
  bool open_history_page(const PageOnTheBus& page) {
    return click_until(page, "History",
                       [&] { return !page.find(kButtonRoles, "Push-to-talk ").has_value(); });
  }

  // The field's accessible name: its label, then its text.
  static std::string field_name(const PageOnTheBus& page, const std::string& field) {
    return page.find(kButtonRoles, field).value_or(PageElement{}).name;
  }

  // The program's main window while it is on the screen (960 pixels wide); empty while not.
  std::string main_window_shown(const RunningProgram& program) {
    const auto found =
        split_lines(tool({"xdotool", "search", "--onlyvisible", "--pid",
                          std::to_string(program.pid()), "--name", "^Velmora Ondrel$"}));
    for (const auto& id : found) {
      if (tool({"xdotool", "getwindowgeometry", id}).find("960x") != std::string::npos) return id;
    }
    return {};
  }

  // A second launch shows the running program's main window, which is then made tall enough for
  // the whole Shortcuts section and activated; its X window.
  std::string show_main_window(const RunningProgram& program) {
    {
      WatchedProgram again(ChildProcess::start(built_program_command(), env()));
      EXPECT_TRUE(again.started());
      EXPECT_EQ(again.wait_for_exit(20s), 0) << again.output();
    }
    std::string window;
    EXPECT_TRUE(
        eventually([&] { return !(window = main_window_shown(program)).empty(); }, 30s, 100ms))
        << program.output();
    if (window.empty()) return window;
    tool({"xdotool", "windowmove", window, "0", "0"});
    tool({"xdotool", "windowsize", window, "960", "1040"});
    tool({"xdotool", "windowactivate", "--sync", window});
    return window;
  }

  // The text of the Settings page's shortcut problem; empty while there is none.
  static std::string shortcut_problem(const PageOnTheBus& page) {
    return page.find(kAlertRoles, "Shortcut problem").value_or(PageElement{}).description;
  }

  PrivateDesktop desktop{"1920x1080x24"};
  ProgramHome home;
  FakeOpenAiService openai;
};

TEST_F(ShortcutCaptureOnTheDesktop, RealKeysInAnyOrderStoreTheShortcutTheyMake) {
  RunningProgram program(home.data(), openai.base_url(), env());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("Velmora Ondrel hotkeys registered", 0, 60s))
      << program.output();

  // With a key the program starts in the tray; starting it again shows the main window.
  const std::string window = show_main_window(program);
  ASSERT_FALSE(window.empty());

  PageOnTheBus page(program.pid());
  ASSERT_TRUE(page.connected()) << "the test desktop has an accessibility bus";
  ASSERT_TRUE(open_settings_page(page)) << "the sidebar's Settings entry opens the Settings page";

  const CaptureCase cases[] = {
      {"Shift, then Alt, then a letter",
       "Paste last",
       "pasteLast",
       {"shift", "alt", "x"},
       {"x", "alt", "shift"},
       "Shift+Alt+X",
       "Shift + Alt + X"},
      {"Alt, then Shift, then a letter",
       "Paste last",
       "pasteLast",
       {"alt", "shift", "y"},
       {"y", "shift", "alt"},
       "Shift+Alt+Y",
       "Shift + Alt + Y"},
      {"Ctrl, Shift and a digit",
       "Cancel",
       "cancel",
       {"ctrl", "shift", "1"},
       {"1", "shift", "ctrl"},
       "Ctrl+Shift+1",
       "Ctrl + Shift + 1"},
      {"Shift, then Alt, modifiers only",
       "Push-to-talk",
       "pushToTalk",
       {"shift", "alt"},
       {"alt", "shift"},
       "Shift+Alt",
       "Shift + Alt"},
      {"Ctrl and Super, modifiers only",
       "Push-to-talk",
       "pushToTalk",
       {"ctrl", "super"},
       {"super", "ctrl"},
       "Ctrl+Win",
       "Ctrl + Super"},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string field = std::string(c.label) + " ";
    // The capture before this one is closed: the core's modifier reports have stopped.
    ASSERT_TRUE(capture_reports_stop(program));
    const std::size_t mark = program.line_count();
    tool({"xdotool", "windowactivate", "--sync", window});
    ASSERT_TRUE(click_until(
        page, field,
        [&] { return field_name(page, field).find("Press keys") != std::string::npos; }))
        << "the field never listened: " << field_name(page, field);
    // The core has switched its shortcuts off and reports the held modifiers.
    ASSERT_TRUE(program.wait_for_line(std::string(kCaptureModifiers), mark, 20s))
        << program.output();

    // One key at a time, with the pause of a hand between them.
    for (const auto& key : c.presses) {
      tool({"xdotool", "keydown", key});
      std::this_thread::sleep_for(80ms);
    }
    for (const auto& key : c.releases) {
      tool({"xdotool", "keyup", key});
      std::this_thread::sleep_for(80ms);
    }

    EXPECT_TRUE(eventually([&] { return stored_hotkey(c.hotkey) == c.stored; }, 20s, 50ms))
        << "config.json holds " << stored_hotkey(c.hotkey).value_or("(nothing)") << "\n"
        << program.output();
    EXPECT_TRUE(eventually([&] { return field_name(page, field) == field + c.shown; }, 20s, 50ms))
        << "the field shows " << field_name(page, field);
  }
}

// Another program holds a chord on the root window, with the Caps Lock and Num Lock variants, as
// launchers and window managers hold theirs, from a connection of the test's own; it lets go when
// the object goes, as such a program does when it quits.
class OtherProgramsGrab {
 public:
  OtherProgramsGrab(const std::string& display, const char* key,
                    unsigned modifiers = ControlMask | Mod1Mask)
      : x_(XOpenDisplay(display.c_str())) {
    if (x_ == nullptr) return;
    keycode_ = XKeysymToKeycode(x_, XStringToKeysym(key));
    XSync(x_, False);
    static bool refused;
    refused = false;
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) -> int {
      refused = true;
      return 0;
    });
    for (const unsigned locks : kLockVariants) {
      XGrabKey(x_, keycode_, modifiers | locks, DefaultRootWindow(x_), False, GrabModeAsync,
               GrabModeAsync);
    }
    XSync(x_, False);
    XSetErrorHandler(previous);
    held_ = !refused && keycode_ != 0;
  }
  ~OtherProgramsGrab() {
    if (x_ != nullptr) XCloseDisplay(x_);
  }
  OtherProgramsGrab(const OtherProgramsGrab&) = delete;
  OtherProgramsGrab& operator=(const OtherProgramsGrab&) = delete;

  bool held() const { return held_; }

 private:
  static constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  Display* x_ = nullptr;
  KeyCode keycode_ = 0;
  bool held_ = false;
};

constexpr const char* kInUseCtrlAltK =
    "Ctrl + Alt + K is already in use — close other apps using it, or pick a different combo";

// The card says what holds now, each time Settings opens and while it is shown: another program
// lets go of a shortcut, or takes one, at any time (a launcher started or quit).
TEST_F(ShortcutCaptureOnTheDesktop, AShortcutAnotherProgramHoldsIsShownAsInUseWhileItHoldsIt) {
  write_file(home.data() / "config.json", R"({
    "onboardingCompletedAt": "2026-01-01T00:00:00+00:00",
    "hotkeys": {"pushToTalk": "Ctrl+Win", "handsFree": "Ctrl+Win+Space",
                "pasteLast": "Ctrl+Alt+K", "cancel": "Escape"},
    "soundEffects": false
  })");
  std::optional<OtherProgramsGrab> other;
  other.emplace(desktop.display(), "k");
  ASSERT_TRUE(other->held());
  RunningProgram program(home.data(), openai.base_url(), env());
  ASSERT_TRUE(program.started());
  // Registered all the same (the other shortcuts work), and the line names those in force.
  ASSERT_TRUE(
      program.wait_for_line("Velmora Ondrel hotkeys registered (PTT=Ctrl+Win "
                            "HandsFree=Ctrl+Win+Space PasteLast=Ctrl+Alt+K Cancel=Escape "
                            "(while recording))",
                            0, 60s))
      << program.output();
  EXPECT_TRUE(eventually([&] {
    return program.events("velmora-ondrel://hotkey-error") ==
           std::vector<std::string>{
               R"("Paste last (Ctrl+Alt+K) is already in use by another program")"};
  })) << program.output();

  std::string window = show_main_window(program);
  ASSERT_FALSE(window.empty());
  PageOnTheBus page(program.pid());
  ASSERT_TRUE(page.connected()) << "the test desktop has an accessibility bus";
  std::string shown;
  const auto card_shows = [&](const char* text) {
    return eventually([&] { return (shown = shortcut_problem(page)).starts_with(text); }, 30s,
                      100ms);
  };
  const auto card_gone = [&] {
    return eventually([&] { return (shown = shortcut_problem(page)).empty(); }, 30s, 100ms);
  };
  EXPECT_TRUE(card_shows(kInUseCtrlAltK))
      << "the Settings page shows as its shortcut problem: " << shown;

  // History, then Settings again.
  ASSERT_TRUE(open_history_page(page));
  ASSERT_TRUE(open_settings_page(page));
  EXPECT_TRUE(card_shows(kInUseCtrlAltK)) << "after History: " << shown;
  // The main window closed and opened again (it keeps its page).
  ASSERT_TRUE(request_window_close(desktop.display(), window));
  ASSERT_TRUE(eventually([&] { return main_window_shown(program).empty(); }, 20s));
  window = show_main_window(program);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(open_settings_page(page));
  EXPECT_TRUE(card_shows(kInUseCtrlAltK)) << "after the window was opened again: " << shown;

  // The other program lets go while Settings is shown.
  other.reset();
  EXPECT_TRUE(card_gone()) << "still shown: " << shown;
  // Another takes the cancel, which the program grabs only while recording.
  {
    OtherProgramsGrab cancel(desktop.display(), "Escape", 0);
    ASSERT_TRUE(cancel.held());
    EXPECT_TRUE(card_shows("Escape is already in use")) << "the card shows: " << shown;
  }
  EXPECT_TRUE(card_gone()) << "still shown: " << shown;
  ASSERT_TRUE(open_history_page(page));
  ASSERT_TRUE(open_settings_page(page));
  // Long enough for the page to have asked the core at least once.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(shortcut_problem(page), "") << program.output();
}

// The capture of a shortcut another program holds: as K goes down, that program's grab takes the
// keyboard and the focus, and the page never sees K. The capture ends there and names the keys.
TEST_F(ShortcutCaptureOnTheDesktop, ACaptureOfAShortcutAnotherProgramHoldsEndsNamingItAsInUse) {
  OtherProgramsGrab other(desktop.display(), "k");
  ASSERT_TRUE(other.held());
  RunningProgram program(home.data(), openai.base_url(), env());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("Velmora Ondrel hotkeys registered", 0, 60s))
      << program.output();
  const std::string window = show_main_window(program);
  ASSERT_FALSE(window.empty());
  PageOnTheBus page(program.pid());
  ASSERT_TRUE(page.connected()) << "the test desktop has an accessibility bus";
  ASSERT_TRUE(open_settings_page(page)) << "the sidebar's Settings entry opens the Settings page";
  const std::string field = "Paste last ";
  ASSERT_TRUE(click_until(
      page, field, [&] { return field_name(page, field).find("Press keys") != std::string::npos; }))
      << "the field never listened: " << field_name(page, field);

  for (const char* key : {"ctrl", "alt", "k"}) {
    tool({"xdotool", "keydown", key});
    std::this_thread::sleep_for(80ms);
  }
  // Held until the page has answered: the program reads the keys as the focus goes.
  EXPECT_TRUE(
      eventually([&] { return field_name(page, field) == field + "Shift + Alt + Z"; }, 20s, 50ms))
      << "the field shows " << field_name(page, field);
  std::string shown;
  EXPECT_TRUE(eventually(
      [&] { return (shown = shortcut_problem(page)).starts_with(kInUseCtrlAltK); }, 20s, 50ms))
      << "the Settings page shows as its shortcut problem: " << shown << "\n"
      << program.output();
  for (const char* key : {"k", "alt", "ctrl"}) tool({"xdotool", "keyup", key});
  EXPECT_EQ(stored_hotkey("pasteLast"), "Shift+Alt+Z");
}

}  // namespace
}  // namespace vo::test
