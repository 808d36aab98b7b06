/*
 * Both emit calls append to one list under one mutex, and the readers hand back copies, so a test
 * can inspect events while other threads still emit.
 */
#pragma once
// An EventSink double that keeps every event in order, for tests to read back.

#include <mutex>
#include <string>
#include <vector>

#include "platform/event_sink.h"

namespace vo::test {

struct RecordedEvent {
  std::string window;  // empty: sent to every window
  std::string name;
  std::string payload;
};

class RecordingEventSink : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({"", std::string(event), std::move(payload_json)});
  }
  void emit_to(std::string_view window_label, std::string_view event,
               std::string payload_json) override {
    std::lock_guard lock(mutex_);
    // An empty label is stored just like a broadcast from emit, so the two can't be told apart
    // afterwards.
    events_.push_back({std::string(window_label), std::string(event), std::move(payload_json)});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Broadcast and single-window events are mixed here; use events() when the target matters.
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.name);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace vo::test
