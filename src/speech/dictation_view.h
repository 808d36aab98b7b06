#pragma once
// What the feedback cues and the output ducking need to know of the running dictation: the
// counter that decides whether a delayed start cue still applies, and the dictation's phase. The
// dictation session implements it over its application state; the delayed threads keep a shared
// copy for as long as they run.

#include <atomic>
#include <cstdint>

#include "settings/shared_records.h"

namespace vo {

class DictationView {
 public:
  virtual ~DictationView() = default;

  // Moved by every recording start and every undone start; the start cue's scheduling overwrites
  // it with the recording's session id. Written and read sequentially consistent.
  virtual std::atomic<std::uint64_t>& cue_generation() = 0;
  // The dictation's phase at this moment (its lock is held only for the read).
  virtual Phase phase() const = 0;
};

}  // namespace vo
