// The checks every transcript passes, and the language and log helpers of the request.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"
#include "speech/transcribe/stt.h"

namespace vo {
namespace {

// What models hear in silence or noise: the whole text, alone or with one more full stop.
constexpr std::array<std::string_view, 5> kSilenceTexts = {"thank you.", "thank you", "thanks.",
                                                           "you", "."};

// Phrases that betray a hallucinated transcript anywhere in it: video sign-offs, subtitle
// credits, and pieces of our own prompt read back.
constexpr std::array<std::string_view, 14> kHallucinationPhrases = {
    "thank you for watching",
    "thanks for watching",
    "please subscribe",
    "like and subscribe",
    "pay attention",
    "thanks for listening",
    "use these exact spellings",
    "preferred vocabulary",
    "always use the exact spelling",
    "not homophones",
    "\u5b57\u5e55",                                                          // 字幕
    "\u5b57\u5e55by",                                                        // 字幕by
    "mbc \ub274\uc2a4",                                                      // mbc 뉴스
    "\uc2dc\uccad\ud574 \uc8fc\uc154\uc11c \uac10\uc0ac\ud569\ub2c8\ub2e4",  // 시청해 주셔서
                                                                             // 감사합니다
};

// A transcript shorter than this many bytes that occurs inside the prompt is a piece of it
// read back.
constexpr std::size_t kShortEchoBytes = 40;

// Expects trimmed, lower-cased text. "you" and "you." match but "you there" doesn't, as the length
// test leaves room for one more byte only.
bool is_silence_text(std::string_view lower) {
  for (const std::string_view text : kSilenceTexts) {
    if (lower == text) return true;
    if (lower.size() == text.size() + 1 && lower.starts_with(text) && lower.back() == '.') {
      return true;
    }
  }
  return false;
}

// Searches at any position, so one hit rejects a long transcript too. Phrases in the table must be
// lower-case, because the text already is.
bool has_hallucination_phrase(std::string_view lower) {
  for (const std::string_view phrase : kHallucinationPhrases) {
    if (lower.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

// Maximal runs of letters and digits.
std::vector<std::string_view> alphanumeric_words(std::string_view text) {
  std::vector<std::string_view> words;
  // npos means no word is open. In "hi, bob" the comma at offset 2 closes "hi"; "bob" is still
  // open at the end, so the push after the loop adds it.
  std::size_t word_start = std::string_view::npos;
  for_each_utf8_char(text, [&](char32_t code_point, std::size_t offset, std::size_t) {
    if (is_alphanumeric(code_point)) {
      if (word_start == std::string_view::npos) word_start = offset;
    } else if (word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, offset - word_start));
      word_start = std::string_view::npos;
    }
  });
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// Splits at commas and drops blank pieces: "ada, , c++ tips" gives "ada" and "c++ tips". The terms
// are views into the prompt, which has to outlive them.
std::vector<std::string_view> prompt_terms(std::string_view lower_prompt) {
  std::vector<std::string_view> terms;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = lower_prompt.find(',', start);
    const std::string_view term = trim_white_space(lower_prompt.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!term.empty()) terms.push_back(term);
    if (comma == std::string_view::npos) return terms;
    start = comma + 1;
  }
}

// The transcript is the prompt read back: all of it, a short piece of it, or (nearly) nothing
// but its comma-separated terms.
bool echoes_prompt(std::string_view lower, std::string_view lower_prompt) {
  if (lower == lower_prompt) return true;
  // A byte search, not a word match. An empty text would be found in any prompt;
  // `reject_non_speech` rules that out before it calls here.
  if (lower.size() < kShortEchoBytes && lower_prompt.find(lower) != std::string_view::npos) {
    return true;
  }
  const std::vector<std::string_view> terms = prompt_terms(lower_prompt);
  // With a single term the final test would hold for any text, as 0 + 1 >= 1.
  if (terms.size() < 2) return false;
  const std::vector<std::string_view> words = alphanumeric_words(lower);
  // The empty test comes first, since the unsigned subtraction would wrap at zero. One word more
  // than there are terms is let through: four words for three terms.
  if (words.empty() || words.size() - 1 > terms.size()) return false;
  std::size_t matching = 0;
  // A term of several words never equals a single word, so it counts as missing.
  for (const std::string_view word : words) {
    for (const std::string_view term : terms) {
      if (word == term) {
        ++matching;
        break;
      }
    }
  }
  // One term may be missing. For "alpha, beta, gamma" the text "alpha and gamma" has two matches,
  // 2 + 1 >= 3, and is an echo.
  return matching + 1 >= terms.size();
}

bool has_alphanumeric(std::string_view text) {
  bool found = false;
  for_each_utf8_char(text, [&](char32_t code_point, std::size_t, std::size_t) {
    found = found || is_alphanumeric(code_point);
  });
  return found;
}

// The ranges are whole blocks that hold digits and marks besides letters, which is why
// `latin_ratio_ok` asks `is_alphabetic` first.
bool is_arabic_script_letter(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
         (c >= 0x08A0 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

}  // namespace

TranscriptionOutcome TranscriptionOutcome::accepted(std::string text,
                                                    std::optional<double> duration_s) {
  return {duration_s, std::move(text), std::nullopt, true};
}

TranscriptionOutcome TranscriptionOutcome::rejected(std::string error,
                                                    std::optional<double> duration_s) {
  return {duration_s, std::nullopt, std::move(error), false};
}

bool is_streamed_model(std::string_view model) {
  return to_lower_full(model).find("whisper") == std::string::npos;
}

std::chrono::seconds transcription_time_limit(std::optional<std::uint64_t> duration_ms) {
  constexpr std::uint64_t kWithoutDuration = 120;
  constexpr std::uint64_t kShortest = 60;
  constexpr std::uint64_t kLongest = 600;
  if (!duration_ms) return std::chrono::seconds(kWithoutDuration);
  // 30,000 ms gives 30 * 1.5 + 45 = 90 s. 5,000 ms gives 52.5, rounded up to 53 and then raised to
  // 60; from 370 s of audio on, the result stays at 600.
  const double seconds = std::ceil(static_cast<double>(*duration_ms) / 1000.0 * 1.5 + 45.0);
  std::uint64_t whole = 0;
  if (seconds >= 18446744073709551616.0) {  // 2^64: saturate
    whole = std::numeric_limits<std::uint64_t>::max();
  } else if (seconds > 0.0) {
    whole = static_cast<std::uint64_t>(seconds);
  }
  return std::chrono::seconds(std::clamp(whole, kShortest, kLongest));
}

std::string normalize_language(std::string_view language) {
  const std::string lower = to_lower_full(trim_white_space(language));
  if (lower.empty() || lower == "auto" || lower == "detect") return "en";
  return lower.substr(0, lower.find_first_of("_-"));
}

bool is_english(std::string_view code) {
  if (code.size() == 2) return equals_ignore_ascii_case(code, "en");
  return code.size() > 2 && to_lower_full(code).starts_with("en-");
}

TranscriptionOutcome reject_non_speech(std::string text, std::string_view prompt,
                                       std::optional<double> duration_s) {
  const std::string_view trimmed = trim_white_space(text);
  const std::string lower = to_lower_full(trimmed);
  const std::string lower_prompt = to_lower_full(trim_white_space(prompt));
  // The last test catches one or two bytes without a letter or digit, such as "?!"; a two-byte
  // letter such as "é" is not caught by it.
  const bool no_speech = trimmed.empty() || is_silence_text(lower) ||
                         has_hallucination_phrase(lower) ||
                         (!lower_prompt.empty() && echoes_prompt(lower, lower_prompt)) ||
                         (trimmed.size() <= 2 && !has_alphanumeric(trimmed));
  if (no_speech) return TranscriptionOutcome::rejected(std::string(kNoSpeechDetected), duration_s);
  return TranscriptionOutcome::accepted(std::string(trimmed), duration_s);
}

bool latin_ratio_ok(std::string_view text) {
  std::size_t letters = 0;
  std::size_t arabic = 0;
  for_each_utf8_char(text, [&](char32_t code_point, std::size_t, std::size_t) {
    if (!is_alphabetic(code_point)) return;
    ++letters;
    if (is_arabic_script_letter(code_point)) ++arabic;
  });
  // Half or more, in whole numbers: 3 Arabic letters of 6 fail because 6 <= 6, while 2 of 5 pass
  // because 5 > 4. A text without letters passes.
  return !(letters >= 1 && letters <= 2 * arabic);
}

std::string truncate_for_log(std::string_view text, std::uint64_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // For "aé" and a limit of 2, byte 2 is the second half of "é", so the cut moves back to 1 and
  // gives "a…". The ellipsis comes on top of the limit.
  std::size_t cut = static_cast<std::size_t>(max_bytes);
  // Back to the start of the character that byte `max_bytes` falls in.
  while (cut > 0 && is_utf8_continuation(text[cut])) --cut;
  std::string out(text.substr(0, cut));
  out += "\u2026";
  return out;
}

}  // namespace vo
