#pragma once
// The desktop's clipboard in its text form: what the user copies and pastes between
// applications. Putting a text there makes this program the clipboard's owner, which serves the
// text to every application that pastes until another one copies something else.
//
// Threading: callable from any thread. A call waits for the clipboard service for a bounded time
// (a few seconds at most) and then fails instead of blocking. Errors are the clipboard's own
// short descriptions; callers put them into their messages.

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
};

}  // namespace vo
