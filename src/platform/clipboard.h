#pragma once
// The desktop's clipboard in its text form: what the user copies and pastes between
// applications. Putting a text there makes this program the clipboard's owner, which serves the
// text to every application that pastes until another one copies something else.
//
// Threading: callable from any thread. A call waits for the clipboard service for a bounded time
// (a few seconds at most) and then fails instead of blocking. Errors are the clipboard's own
// short descriptions; callers put them into their messages.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Puts the text on the clipboard; an empty text is put there too.
  virtual Status set_text(std::string_view text) = 0;

  // The clipboard's current text as UTF-8. Fails when the clipboard holds no text (nothing, or
  // only an image or files) or its owner does not answer in time.
  virtual Result<std::string> get_text() = 0;

  // How many times other applications have fetched, as text, a text this object put on the
  // clipboard (asking only which formats it offers does not count). A paste reads it before its
  // keystroke and waits for it to grow, so that it knows when the target has taken the text.
  // A clipboard that cannot tell keeps it at 0.
  virtual std::uint64_t text_fetches() { return 0; }

  // Waits until `text_fetches()` exceeds `seen`, for at most `limit`; true when it did. A
  // clipboard that cannot tell returns false at once.
  virtual bool wait_for_text_fetch(std::uint64_t seen, std::chrono::milliseconds limit) {
    (void)seen;
    (void)limit;
    return false;
  }
};

}  // namespace vo
