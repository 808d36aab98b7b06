#pragma once
// The clipboard on X11: the CLIPBOARD selection, owned and served by a thread of its own with
// its own display connection and a hidden window. Owning the selection on a thread that does
// nothing else means a paste sent from any other thread (the main thread included) is answered
// at once, with the text that was just set.
//
// Served targets: TARGETS, TIMESTAMP, UTF8_STRING, text/plain;charset=utf-8, TEXT (all UTF-8)
// and STRING, text/plain (Latin-1; other characters become '?'). Texts larger than one request
// go out incrementally (INCR). Reading asks for UTF8_STRING, then STRING, and accepts
// incremental answers; every wait for the owner is bounded.
//
// Xlib reports protocol errors through one process-wide handler: this class installs a handler
// that ignores the errors of its own connections (a requestor window that vanished) and passes
// every other one to the handler that was installed before it. A lost connection to the X server
// makes every later call fail instead of ending the process.

#include <memory>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace vo {

class X11Clipboard : public Clipboard {
 public:
  // Connects to `display_name` (DISPLAY when empty) on the service thread. When the display
  // cannot be opened every call fails with that reason.
  explicit X11Clipboard(std::string display_name = {});
  // Stops the service thread and closes its connection; like any X client, the text this
  // object owned leaves the clipboard with it.
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  Status set_text(std::string_view text) override;
  Result<std::string> get_text() override;
  // Counts the answers to requests for a text format (UTF8_STRING, STRING, ...) while this
  // object owned the clipboard; an incremental answer counts when it begins.
  std::uint64_t text_fetches() override;
  bool wait_for_text_fetch(std::uint64_t seen, std::chrono::milliseconds limit) override;

  struct Service;

 private:
  std::shared_ptr<Service> service_;
};

}  // namespace vo
