// The clean-up passes on any text, one at a time and in the session's order. Every pass keeps
// valid UTF-8 valid; the filler pass always gives valid UTF-8, trimmed, with no run of spaces
// and tabs, in every language, and in German and Portuguese cleans a text without "um" as in
// English; a text without an ASCII letter holds no spoken symbol or phrase to fix.

#include <algorithm>

#include "common/unicode.h"
#include "common/utf8.h"
#include "fuzz_support.h"
#include "text/cleanup/cleanup.h"

using vo::fuzz::check;

namespace {

bool has_blank_run(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return std::adjacent_find(text.begin(), text.end(),
                            [&](char a, char b) { return blank(a) && blank(b); }) != text.end();
}

bool has_ascii_letter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vo::fuzz::as_text(data, size);
  const bool valid = vo::is_valid_utf8(text);

  const std::string without_fillers = vo::remove_fillers(text);
  check(vo::is_valid_utf8(without_fillers), "the filler pass gives valid UTF-8");
  check(vo::trim_white_space(without_fillers) == without_fillers, "the filler pass trims");
  check(!has_blank_run(without_fillers), "the filler pass leaves no run of spaces and tabs");
  for (const std::string_view language : {"de", "pt-BR"}) {
    const std::string kept = vo::remove_fillers(text, language);
    check(vo::is_valid_utf8(kept), "the filler pass of a language gives valid UTF-8");
    check(vo::trim_white_space(kept) == kept, "the filler pass of a language trims");
    check(!has_blank_run(kept), "the filler pass of a language leaves no run of blanks");
    if (vo::to_lower_ascii(text).find("um") == std::string::npos) {
      check(kept == without_fillers, "without \"um\" a language cleans as English does");
    }
  }

  const std::string symbols = vo::replace_spoken_symbols(text);
  const std::string phrases = vo::apply_phrase_fixes(text);
  if (valid) {
    check(vo::is_valid_utf8(symbols), "the symbol pass keeps UTF-8 valid");
    check(vo::is_valid_utf8(phrases), "the phrase pass keeps UTF-8 valid");
    if (!has_ascii_letter(text)) {
      check(symbols == text, "no letters, no spoken symbol");
      check(phrases == text, "no letters, no phrase to fix");
    }
  }

  const std::string all =
      vo::apply_phrase_fixes(vo::replace_spoken_symbols(vo::remove_fillers(text)));
  check(vo::is_valid_utf8(all), "the passes in order give valid UTF-8");
  return 0;
}
