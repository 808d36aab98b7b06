#pragma once
// An application handle on doubles: the test thread is the main thread, events are recorded,
// time is virtual (FakeClock is both the clock and the scheduler), the pill window and the tray
// are fakes. No history store. The dictation dictionary loads the installed dictionaries through
// a loader that records each load.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "session/application_handle.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/fake_overlay_window.h"
#include "support/recording_dictionary_loader.h"
#include "support/recording_event_sink.h"
#include "support/recording_tray.h"

namespace vo::test {

struct SessionFixture {
  std::shared_ptr<FakeMainThread> main_thread = std::make_shared<FakeMainThread>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<FakeOverlayWindow> overlay = std::make_shared<FakeOverlayWindow>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  std::shared_ptr<RecordingDictionaryLoader> dictionary_loads =
      RecordingDictionaryLoader::installed();
  std::shared_ptr<AppState> state =
      std::make_shared<AppState>(AppConfig{}, nullptr, clock, dictionary_loads->loader());
  ApplicationHandle app{state, AppServices{events, main_thread, overlay, clock, clock}};

  SessionFixture() { app.set_tray(tray); }
  // Queued jobs hold copies of the handle, which holds the queues: drop them so nothing leaks.
  ~SessionFixture() {
    main_thread->close();
    clock->drop_pending_jobs();
  }
  SessionFixture(const SessionFixture&) = delete;
  SessionFixture& operator=(const SessionFixture&) = delete;

  // Whether the dictation dictionary gets ready for `language` (its worker given time to load
  // it), with no dictionary loaded on this thread meanwhile: a dictation finds it ready.
  ::testing::AssertionResult dictionary_ready_for(std::string_view language) const {
    if (!eventually([&] { return state->dictation_dictionary->ready(language) != nullptr; })) {
      return ::testing::AssertionFailure() << "no dictionary of \"" << language << "\" is ready";
    }
    const auto here = dictionary_loads->languages_loaded_on(std::this_thread::get_id());
    if (!here.empty()) {
      return ::testing::AssertionFailure() << "\"" << here.front() << "\" loaded on this thread";
    }
    return ::testing::AssertionSuccess();
  }
};

}  // namespace vo::test
