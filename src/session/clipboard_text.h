#pragma once
// Reading the clipboard's text for the dictation session's callers, with the message they
// pass on when it fails.

#include <string>

#include "common/result.h"
#include "platform/clipboard.h"

namespace vo {

// The clipboard's text, or "Clipboard read failed: {}" with the clipboard's own description
// (also when it holds no text). Runs on the calling thread and may block it for a moment.
Result<std::string> get_clipboard_text(Clipboard& clipboard);

}  // namespace vo
