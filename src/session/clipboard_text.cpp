/*
 * Reads the clipboard's text, passing success through unchanged and wrapping a failure's
 * description in a fixed message.
 */
#include "session/clipboard_text.h"

#include <fmt/format.h>

namespace vo {

namespace {

constexpr char kReadFailed[] = "Clipboard read failed: {}";

}  // namespace

Result<std::string> get_clipboard_text(Clipboard& clipboard) {
  Result<std::string> text = clipboard.get_text();
  if (!text) return fail(fmt::format(kReadFailed, text.error()));
  return text;
}

}  // namespace vo
