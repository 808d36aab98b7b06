#pragma once
// An application handle on doubles: the test thread is the main thread, events are recorded,
// time is virtual (FakeClock is both the clock and the scheduler), the pill window and the tray
// are fakes. No history store.

#include <memory>

#include "session/application_handle.h"
#include "support/fake_clock.h"
#include "support/fake_main_thread.h"
#include "support/fake_overlay_window.h"
#include "support/recording_event_sink.h"
#include "support/recording_tray.h"

namespace vo::test {

struct SessionFixture {
  std::shared_ptr<FakeMainThread> main_thread = std::make_shared<FakeMainThread>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<FakeOverlayWindow> overlay = std::make_shared<FakeOverlayWindow>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>(AppConfig{}, nullptr, clock);
  ApplicationHandle app{state, AppServices{events, main_thread, overlay, clock, clock}};

  SessionFixture() { app.set_tray(tray); }
  // Queued jobs hold copies of the handle, which holds the queues: drop them so nothing leaks.
  ~SessionFixture() {
    main_thread->close();
    clock->drop_pending_jobs();
  }
  SessionFixture(const SessionFixture&) = delete;
  SessionFixture& operator=(const SessionFixture&) = delete;
};

}  // namespace vo::test
