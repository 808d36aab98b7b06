/*
 * Keeps one process-wide set of callable services for the recording code. A replacement is first
 * completed with the real functions and then put in place under a lock, while a reader gets a copy
 * made under the same lock. Callers therefore run the services without holding the lock, and a
 * copy already taken is not changed by a later replacement.
 */
#include "session/recording/recording_services.h"

#include <mutex>
#include <utility>

#include "speech/feedback/feedback.h"

namespace vo {
namespace {

std::mutex services_lock;

// Never freed: detached tasks may still read it while the process exits.
RecordingServices& installed() {
  static auto* services = new RecordingServices(real_recording_services());
  return *services;
}

template <typename Fn>
void fill(Fn& member, const Fn& real) {
  // Calling an empty std::function throws std::bad_function_call, so each gap is closed here and
  // callers can invoke a member without testing it first. A new member of RecordingServices needs
  // its own fill line below.
  if (!member) member = real;
}

}  // namespace

RecordingServices real_recording_services() {
  return RecordingServices{
      .play_cue = [](CueKind kind) { play_cue(kind); },
      .schedule_start_cue =
          [](std::uint64_t session_id, std::shared_ptr<DictationView> view) {
            schedule_start_cue(true, session_id, std::move(view));
          },
      .schedule_output_ducking =
          [](std::shared_ptr<DictationView> view) { schedule_output_ducking(std::move(view)); },
      .restore_output_volume = [] { restore_output_volume(); },
      .is_microphone_muted = [] { return is_microphone_muted(); },
      .process_take =
          [](ApplicationHandle app, TakeHandoff handoff) {
            process_dictation(std::move(app), std::move(handoff));
          },
  };
}

void set_recording_services(RecordingServices services) {
  const RecordingServices real = real_recording_services();
  fill(services.play_cue, real.play_cue);
  fill(services.schedule_start_cue, real.schedule_start_cue);
  fill(services.schedule_output_ducking, real.schedule_output_ducking);
  fill(services.restore_output_volume, real.restore_output_volume);
  fill(services.is_microphone_muted, real.is_microphone_muted);
  fill(services.process_take, real.process_take);
  std::lock_guard lock(services_lock);
  installed() = std::move(services);
}

RecordingServices recording_services() {
  std::lock_guard lock(services_lock);
  return installed();
}

}  // namespace vo
