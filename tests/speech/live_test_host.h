#pragma once
// The application state as the live pump sees it, as plain fields a test sets directly: the
// recorder slot, the phase, the session counter, the cancel flag, the settings and the editor's
// context terms, and the live session the pump's queue is stored in.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/live/live_stt.h"

namespace vo::test {

class TestLiveHost : public LiveSessionHost {
 public:
  AppConfig settings_snapshot() const override {
    std::lock_guard guard(lock_);
    return settings_;
  }
  std::vector<std::string> context_terms() const override {
    std::lock_guard guard(lock_);
    return terms_;
  }
  bool cancel_requested() const override { return cancel.load(); }
  std::uint64_t current_session_id() const override { return session_id.load(); }
  bool is_recording_phase() const override { return recording_phase.load(); }
  void with_recorder_slot(
      const std::function<void(const std::optional<Recording>&)>& visit) override {
    std::lock_guard guard(slot.lock);
    visit(slot.recording);
  }
  void replace_live_session(std::shared_ptr<LiveChunkQueue> queue) override {
    std::lock_guard guard(lock_);
    live_session_ = std::move(queue);
  }

  void set_settings(AppConfig settings) {
    std::lock_guard guard(lock_);
    settings_ = std::move(settings);
  }
  void set_terms(std::vector<std::string> terms) {
    std::lock_guard guard(lock_);
    terms_ = std::move(terms);
  }
  std::shared_ptr<LiveChunkQueue> live_session() const {
    std::lock_guard guard(lock_);
    return live_session_;
  }

  // A recording in the slot without a capture thread: the test appends the samples itself.
  void hold_recording(std::uint32_t rate) {
    Recording recording;
    recording.stop = std::make_shared<std::atomic<bool>>(false);
    recording.samples = std::make_shared<SampleBuffer>();
    recording.sample_rate = rate;
    std::lock_guard guard(slot.lock);
    slot.recording = std::move(recording);
  }
  void append(const std::vector<float>& samples) {
    std::lock_guard guard(slot.lock);
    if (!slot.recording) return;
    std::lock_guard buffer(slot.recording->samples->lock);
    auto& all = slot.recording->samples->samples;
    all.insert(all.end(), samples.begin(), samples.end());
  }

  RecorderSlot slot;
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> session_id{1};
  std::atomic<bool> recording_phase{true};

 private:
  mutable std::mutex lock_;
  AppConfig settings_;
  std::vector<std::string> terms_;
  std::shared_ptr<LiveChunkQueue> live_session_;
};

}  // namespace vo::test
