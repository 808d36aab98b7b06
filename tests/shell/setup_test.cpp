/*
 * Tests the steps of start-up: the choice of the first window, the report on the hotkeys, the
 * order in which setup_app wires the parts, the loading of the dictionary and the pruning of
 * expired audio. Most tests run on ShellFixture, whose backends append to one shared list, so the
 * order across parts can be compared as a single vector. Work that start-up leaves to other
 * threads is polled with eventually instead.
 */
#include "shell/setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "history/history_fixture.h"
#include "session/pipeline/clean_transcript.h"
#include "shell/shell_fixture.h"
#include "support/common_terms_pack.h"
#include "support/eventually.h"
#include "support/recording_dictionary_loader.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using test::eventually;
using test::ShellFixture;

// Returns the payloads of the events with this name, in the order they were recorded. Payloads are
// JSON text, so a string keeps its quotes: "\"settings\"".
std::vector<std::string> events_named(const test::RecordingEventSink& sink, std::string_view name) {
  std::vector<std::string> payloads;
  for (const auto& event : sink.events()) {
    if (event.name == name) payloads.push_back(event.payload);
  }
  return payloads;
}

TEST(FirstWindow, ABlankKeyOpensSettingsAndAnyKeyKeepsTheWindowHidden) {
  struct Case {
    std::string api_key;
    bool opens_settings;
  };
  // Blank goes beyond ASCII: the ideographic space U+3000 and the no-break space U+00A0 count as
  // well. A key with spaces around it, " sk ", still counts as a key.
  const std::vector<Case> cases{{"", true},         {"   ", true},
                                {"\t\n", true},     {"\u3000\u00a0", true},
                                {"sk-test", false}, {" sk ", false}};
  for (const auto& c : cases) {
    ShellFixture f;
    f.state->config.with([&](AppConfig& config) { config.apiKey = c.api_key; });
    choose_first_window(f.context());
    const std::vector<std::string> navigations =
        events_named(*f.events, "velmora-ondrel://navigate");
    if (c.opens_settings) {
      EXPECT_EQ(f.windows->log, std::vector<std::string>{"show main"}) << c.api_key;
      EXPECT_EQ(navigations, std::vector<std::string>{"\"settings\""}) << c.api_key;
    } else {
      EXPECT_EQ(f.windows->log, std::vector<std::string>{"hide main"}) << c.api_key;
      EXPECT_TRUE(navigations.empty()) << c.api_key;
    }
  }
}

TEST(HotkeysAtStart, AFailureWarnsToastsAndOpensSettingsWithoutResettingTheStatus) {
  ShellFixture f;
  f.hotkey_failure = "Two shortcuts can't be the same: Ctrl+Win";
  // A phase other than idle, so that a reset by the failure path would show in the last check. The
  // success path does end in idle.
  f.state->status.set(OverlayState{"recording", "x", std::nullopt});
  testing::internal::CaptureStderr();
  register_hotkeys_at_start(f.context());
  const std::string errors = testing::internal::GetCapturedStderr();
  f.main_thread->run_pending();

  EXPECT_NE(errors.find("Velmora Ondrel hotkey registration warning: Two shortcuts can't be the "
                        "same: Ctrl+Win"),
            std::string::npos);
  std::vector<std::string> names;
  for (const auto& event : f.events->events()) names.push_back(event.name);
  // The whole list of names is compared, so an extra event or another order fails the test too.
  EXPECT_EQ(names,
            (std::vector<std::string>{"velmora-ondrel://toast", "velmora-ondrel://hotkey-error",
                                      "velmora-ondrel://navigate"}));
  EXPECT_EQ(f.events->events()[0].payload, "\"Two shortcuts can't be the same: Ctrl+Win\"");
  EXPECT_EQ(f.events->events()[1].payload, "\"Two shortcuts can't be the same: Ctrl+Win\"");
  EXPECT_EQ(f.events->events()[2].payload, "\"settings\"");
  EXPECT_EQ(f.windows->log, std::vector<std::string>{"show main"});
  EXPECT_EQ(f.state->status.get().phase, "recording");
}

TEST(HotkeysAtStart, SuccessNamesTheConfiguredShortcutsInTheToastAndOnStdout) {
  ShellFixture f;
  f.state->config.with([](AppConfig& config) {
    // Spacing and case are uneven on purpose: the line on stdout must have this as Ctrl+Win+D,
    // while the toast has it as Ctrl + Super+D. The hands-free shortcut is left alone, so the line
    // shows its default, Ctrl+Win+Space.
    config.hotkeys.pushToTalk = "Ctrl + win+D";
    config.hotkeys.pasteLast = "ctrl+alt+k";
  });
  // Both flags are set beforehand so that the checks below can see registration clear them.
  f.app.flags().ptt_held = true;
  f.app.flags().cancel_armed = true;
  testing::internal::CaptureStdout();
  register_hotkeys_at_start(f.context());
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_NE(output.find("Velmora Ondrel hotkeys registered (PTT=Ctrl+Win+D "
                        "HandsFree=Ctrl+Win+Space PasteLast=Ctrl+Alt+K Cancel=Escape (while "
                        "recording))"),
            std::string::npos)
      << output;
  EXPECT_EQ(events_named(*f.events, "velmora-ondrel://toast"),
            std::vector<std::string>{"\"Press Ctrl + Super+D to dictate\""});
  EXPECT_TRUE(f.windows->log.empty());
  EXPECT_FALSE(f.app.flags().ptt_held);
  EXPECT_FALSE(f.app.flags().cancel_armed);
  const OverlayState status = f.state->status.get();
  EXPECT_EQ(status.phase, "idle");
  EXPECT_EQ(status.message, "Idle");
}

// setup_app attaches the application to the bridge hub. The destructor's body runs before f is
// destroyed, so the hub is cleared of the application while both still exist.
class SetupOrderTest : public ::testing::Test {
 protected:
  ~SetupOrderTest() override { f.state->bridge_hub->attach_app(nullptr); }
  ShellFixture f;
};

TEST_F(SetupOrderTest, WiresThePartsInOrderAndShowsThePill) {
  // With a key the first window stays hidden, hence the single "hide main" expected at the end.
  f.state->config.with([](AppConfig& config) { config.apiKey = "sk-test"; });
  ShellContext context = f.context();
  // The link follows the program's path among the process arguments; setup has to pick it out and
  // hand it to the launch sign-in, not to the one for second instances.
  context.process_args.push_back("velmora-ondrel://auth/callback?code=1&challenge=2");
  ASSERT_TRUE(setup_app(context));

  EXPECT_EQ(*f.calls,
            (std::vector<std::string>{
                "bridge", "sign-in launch velmora-ondrel://auth/callback?code=1&challenge=2",
                "register hotkeys", "launch at login", "max-length watch", "loops"}));
  EXPECT_NE(f.state->bridge_hub->app(), nullptr);
  // The registration runs on its own thread and may end after setup_app has returned, so its
  // result is polled.
  EXPECT_TRUE(eventually([&] { return f.schemes->schemes().size() == 1; }));
  EXPECT_EQ(f.schemes->schemes(), std::vector<std::string>{"velmora-ondrel"});
  EXPECT_EQ(f.app.tray(), f.trays->tray);
  const auto overlay = f.overlay->requests();
  // The range below reads three elements, so fewer must stop the test here.
  ASSERT_GE(overlay.size(), 3u);
  // Only the first three requests are fixed: the pill lets the cursor through and is on top before
  // it is shown. Later requests may follow.
  EXPECT_EQ(std::vector<std::string>(overlay.begin(), overlay.begin() + 3),
            (std::vector<std::string>{"ignore_cursor true", "on_top true", "show"}));
  EXPECT_EQ(f.windows->log, std::vector<std::string>{"hide main"});
}

TEST_F(SetupOrderTest, ATrayFailureStopsSetupThere) {
  f.trays->failure = "Tray: no display";
  const auto set_up = setup_app(f.context());
  ASSERT_FALSE(set_up);
  EXPECT_EQ(set_up.error(), "Tray: no display");
  // The bridge settings are applied before the tray is built; the sign-in, the hotkeys and the
  // rest come after it and must not run.
  EXPECT_EQ(*f.calls, std::vector<std::string>{"bridge"});
  EXPECT_EQ(f.schemes->started(), 0);
}

TEST_F(SetupOrderTest, TheSchemeRegistrationRunsBesideSetupWhichDoesNotWaitForIt) {
  f.state->config.with([](AppConfig& config) { config.apiKey = "sk-test"; });
  // Must come before setup_app: the registration then waits inside the double until release, so a
  // setup that waited for it would find no scheme missing below.
  f.schemes->hold();
  ASSERT_TRUE(setup_app(f.context()));

  // Setup has gone all the way while the registration is still under way.
  EXPECT_EQ(f.calls->back(), "loops");
  EXPECT_TRUE(f.schemes->schemes().empty());
  f.schemes->release();
  ASSERT_TRUE(eventually([&] { return f.schemes->schemes().size() == 1; }));
  // The double records the scheme and the thread under one lock, so front() exists once a scheme
  // has been seen.
  EXPECT_NE(f.schemes->threads().front(), std::this_thread::get_id());
}

// Start-up builds the application state from the loaded settings: the dictionary of their
// language loads beside the rest of start-up, on the dictation dictionary's worker, so the first
// dictation finds it ready. Only the vocabulary's near-match phase reads a dictionary: without a
// vocabulary none is loaded.
TEST(StartUpDictionary, TheStartUpSettingsHaveTheirDictionaryReadyForTheFirstDictation) {
  struct Case {
    const char* name;
    std::string language;
    std::vector<VocabEntry> vocab;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"german_with_the_default_pack", "de", test::common_terms_pack(), true},
      {"spanish_without_a_vocabulary", "es", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig settings;
    settings.language = c.language;
    settings.vocab = c.vocab;
    const auto loads = test::RecordingDictionaryLoader::installed();
    const AppState state(settings, nullptr, std::make_shared<test::FakeClock>(), loads->loader());
    if (!c.loads) {
      // A null dictionary could also mean a load still under way, so the count of started loads is
      // checked too.
      EXPECT_EQ(state.dictation_dictionary->ready(c.language), nullptr);
      EXPECT_EQ(loads->started(), 0u);
      continue;
    }
    ASSERT_TRUE(
        eventually([&] { return state.dictation_dictionary->ready(c.language) != nullptr; }));
    // No language was loaded on the test's own thread, so building the state did not do the load
    // itself.
    EXPECT_TRUE(loads->languages_loaded_on(std::this_thread::get_id()).empty());
    const std::string spoken = "Wir gehen morgen in den Zoo.";
    // Ordinary German words must come back unchanged: with the dictionary ready, the near-match
    // phase does not turn them into vocabulary terms.
    EXPECT_EQ(clean_transcript(settings, spoken, *state.dictation_dictionary), spoken);
  }
}

// The standard error stream written to a file that a test can read while it is being written.
class StderrInFile {
 public:
  // Flushes first, so that text still buffered goes to the old target and not into the file. The
  // redirection is on the descriptor itself, so it covers writes from each thread of the process;
  // saved_ keeps the old target for the destructor.
  explicit StderrInFile(std::filesystem::path path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  // Flushes while the descriptor still points at the file, then puts the old target back.
  ~StderrInFile() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StderrInFile(const StderrInFile&) = delete;
  StderrInFile& operator=(const StderrInFile&) = delete;

  // Opens the file anew on each call, so a poll sees all that has been written so far, from the
  // start.
  std::string text() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

TEST_F(SetupOrderTest, AFailedSchemeRegistrationIsPrintedAndSetupGoesOn) {
  f.schemes->fail_with("xdg-mime is not installed");
  test::TempDir temp;
  // The capture of googletest gives its text only by ending, while this message comes from another
  // thread at a time not known, so the test polls a file. Declared after temp, this is destroyed
  // first and stderr leaves the file before the folder's owner goes.
  StderrInFile errors(temp / "stderr");
  ASSERT_TRUE(setup_app(f.context()));
  EXPECT_EQ(f.calls->back(), "loops");
  EXPECT_TRUE(eventually([&] {
    return errors.text().find("Velmora Ondrel deep-link register: xdg-mime is not installed") !=
           std::string::npos;
  })) << errors.text();
}

class StartupPruneTest : public test::HistoryStoreTest {};

TEST_F(StartupPruneTest, ZeroDaysCountsAsOneAndOnlyARemovalIsPrinted) {
  const std::int64_t id = insert_row("old");
  ASSERT_TRUE(store_->set_audio_path(id, std::string("1.wav")));
  std::filesystem::create_directories(audio_folder());

  // Half a day later nothing is older than one day.
  now_ += std::chrono::hours(12);
  testing::internal::CaptureStdout();
  // Taken literally, 0 days would make audio that is 12 hours old expire here. Counted as one day
  // it stays, and with nothing removed nothing is printed.
  prune_audio_at_start(*store_, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // The audio is now 12 + 24 = 36 hours old, past the one day.
  now_ += std::chrono::hours(24);
  testing::internal::CaptureStdout();
  prune_audio_at_start(*store_, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Velmora Ondrel pruned 1 expired audio file(s)\n");
}

}  // namespace
}  // namespace vo
