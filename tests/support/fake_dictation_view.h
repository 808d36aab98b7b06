#pragma once
// A DictationView double: the cue generation and the phase as plain atomics that a test sets.

#include <atomic>
#include <cstdint>

#include "speech/dictation_view.h"

namespace vo::test {

class FakeDictationView : public DictationView {
 public:
  explicit FakeDictationView(Phase phase = Phase::Idle) : phase_(phase) {}

  std::atomic<std::uint64_t>& cue_generation() override { return generation_; }
  Phase phase() const override { return phase_.load(); }

  void set_phase(Phase phase) { phase_.store(phase); }

 private:
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<Phase> phase_;
};

}  // namespace vo::test
