#pragma once
// What vocabulary learning needs of the running application: the settings record held by the
// application state, the settings file, the UI events, the status pill and the spelling
// dictionary of the dictation language. The dictation session
// implements it over its application handle; tests use a recording double.
//
// Every function may be called from any thread, by several learners at once.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"
#include "settings/app_config.h"

namespace vo {

class SpellingDictionary;

class VocabLearningHost {
 public:
  virtual ~VocabLearningHost() = default;

  // A copy of the current settings record, taken under the settings lock.
  virtual AppConfig settings_copy() const = 0;

  // Runs `change` on the current settings record while holding the settings lock. `change`
  // must be short and must not wait for anything: no file, no other lock, no event.
  virtual void change_settings(const std::function<void(AppConfig&)>& change) = 0;

  // The turn of one writer of the settings record and file, held from the copy of the record
  // a learner changes until that record is written and in place, so that no other writer's
  // older record is written after it. Not reentrant; the default serializes nothing.
  virtual std::unique_lock<std::mutex> settings_writers_turn() { return {}; }

  // Writes the record to the settings file through the process's one serialized writer;
  // success or the writer's error text. Blocks; never called with the settings lock held.
  virtual Status write_settings(const AppConfig& config) = 0;

  // A UI event to every window with its compact JSON payload; a failed delivery is dropped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // The status pill's display status.
  virtual void set_status(std::string_view phase, std::string_view message) = 0;

  // Disarms the cancel key and, after `delay`, returns the status to idle if the dictation
  // is idle by then.
  virtual void reset_to_idle_later(std::chrono::milliseconds delay) = 0;

  // The spelling dictionary of the language the settings dictate in, which tells the learner an
  // ordinary word from a mishearing; null when the language has none. May load it on the calling
  // thread, so a learner asks for it once per attempt, never with a lock held.
  virtual std::shared_ptr<const SpellingDictionary> spelling_dictionary() = 0;
};

}  // namespace vo
