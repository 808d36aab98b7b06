#pragma once
// Where the core's UI events go: to every window, or to one window by its label ("main",
// "overlay"). The payload is the event's compact JSON text. Callable from any thread; an event
// that cannot be delivered is dropped (the callers ignore delivery errors).

#include <string>
#include <string_view>

namespace vo {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  virtual void emit_to(std::string_view window_label, std::string_view event,
                       std::string payload_json) = 0;
};

}  // namespace vo
