#include "text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include "common/utf8.h"

namespace vo {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Only group 0 is ever read; a match with more groups reports rc == 0 and still fills pair 0.
constexpr std::uint32_t kMatchPairs = 1;

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One match data per thread: the compiled code is shared, the match data must not be.
pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create(kMatchPairs, nullptr));
  return data.get();
}

bool is_utf_error(int rc) {
  return rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error_code,
                                   &error_offset, nullptr);
  if (code == nullptr) {
    return fail(
        fmt::format("invalid pattern at offset {}: {}", error_offset, pcre2_message(error_code)));
  }
  // JIT is an optimisation only: when it is unavailable the interpreter gives the same matches.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto shared = std::make_shared<Code>();
  shared->code = code;
  return Regex(std::move(shared));
}

bool Regex::next_match(Scan& scan, Match& match) const {
  pcre2_match_data* data = thread_match_data();
  while (true) {
    const std::string_view text = scan.text();
    if (scan.offset > text.size()) return false;
    // The whole subject is checked for well-formed UTF-8 by the first call only; later calls
    // start at character boundaries of the same checked text.
    const std::uint32_t options = scan.validated ? PCRE2_NO_UTF_CHECK : 0;
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                               scan.offset, options, data, nullptr);
    if (is_utf_error(rc) && !scan.use_sanitized) {
      scan.sanitized = to_valid_utf8_lossy(scan.original);
      scan.use_sanitized = true;
      scan.offset = 0;
      continue;
    }
    scan.validated = true;
    // No match, or a matching failure (resource limits): no further matches.
    if (rc < 0) return false;
    const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(data);
    match.begin = pairs[0];
    match.end = pairs[1];
    if (match.end > match.begin) {
      scan.offset = match.end;
    } else if (match.end < text.size()) {
      // An empty match: the next search starts one character further on.
      scan.offset = match.end + decode_utf8_at(text, match.end).byte_length;
    } else {
      scan.offset = text.size() + 1;
    }
    return true;
  }
}

std::size_t Regex::replace_all_into(std::string_view subject, std::string_view replacement,
                                    std::string& out, Subject kind) const {
  out.clear();
  Scan scan{subject, kind};
  Match match;
  std::size_t count = 0;
  std::size_t copied_up_to = 0;
  while (next_match(scan, match)) {
    const std::string_view text = scan.text();
    out.append(text.substr(copied_up_to, match.begin - copied_up_to));
    out.append(replacement);
    copied_up_to = match.end;
    ++count;
  }
  out.append(scan.text().substr(copied_up_to));
  return count;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  replace_all_into(subject, replacement, out);
  return out;
}

bool Regex::is_match(std::string_view subject) const {
  Scan scan{subject, Subject::unchecked};
  Match match;
  return next_match(scan, match);
}

std::string escape_regex(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                              (byte >= 'a' && byte <= 'z');
    const bool ascii_punctuation = byte >= 0x21 && byte <= 0x7E && !alphanumeric;
    if (ascii_punctuation) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace vo
