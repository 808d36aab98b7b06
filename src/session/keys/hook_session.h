#pragma once
// What the keyboard hook reads of and does to the dictation session: the recording control's
// operations on the application, behind an interface so that the hook's decisions can be driven
// by tables of key events in tests. The program's own implementation lives with the hook's
// thread (keyboard_hook.cpp).
//
// Threading: called on the hook's thread, one key event at a time. `start_dictation` may block
// while the microphone opens; the three `on_*_key` operations start short threads of their own
// and return at once.

#include <optional>

#include "common/result.h"
#include "session/app_state.h"
#include "settings/shared_records.h"

namespace vo {

class HookSession {
 public:
  virtual ~HookSession() = default;

  virtual Phase phase() const = 0;
  virtual std::optional<RecordSource> record_source() const = 0;
  // The push-to-talk press (or microphone opening) lies less than the minimum hold ago.
  virtual bool is_early_release() const = 0;

  virtual void begin_session(RecordSource mode) = 0;
  // Errors: "Busy" (nothing was undone), or another failure the start has undone and shown.
  virtual Status start_dictation(RecordSource mode, bool already_begun) = 0;
  virtual void abort_start() = 0;
  virtual void stop_dictation() = 0;
  virtual void toggle_handsfree() = 0;

  virtual void on_handsfree_key() = 0;
  virtual void on_cancel_key() = 0;
  virtual void on_paste_last_key() = 0;
};

}  // namespace vo
