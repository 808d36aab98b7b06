#pragma once
// A compiled regular expression over UTF-8 text, on PCRE2 with Unicode semantics: \b, \w and \s
// follow Unicode (letters and digits of every script and the underscore are word characters),
// (?i) uses Unicode simple case folding (never full folding: "masse" does not match "Maße"), and
// `$` is the very end of the text. Replacement texts are always inserted literally: a `$` or `\`
// in them is an ordinary character.
//
// Thread safety: a `Regex` is immutable once compiled; copies share the compiled code, and any
// number of threads may match with it at the same time (each thread matches with its own match
// data).
//
// Subjects that are not well-formed UTF-8 are matched as if each malformed byte were U+FFFD, so
// the output of a replacement is always well-formed UTF-8.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

class Regex {
 public:
  // Byte offsets of one match in the subject: [begin, end).
  struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  // Whether the caller has already checked the subject for well-formed UTF-8. PCRE2 otherwise
  // checks the whole subject at every call, which dominates when one text meets many patterns.
  // Passing `valid_utf8` for a malformed subject is undefined behaviour.
  enum class Subject { unchecked, valid_utf8 };

  // Compiles the pattern; the error text names the position and PCRE2's reason.
  static Result<Regex> compile(std::string_view pattern);

  // Every non-overlapping match, found left to right, replaced by `replacement` (literal text).
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

  // As above, writing into `out`; returns the number of matches replaced (0: `out` equals the
  // subject, sanitised).
  std::size_t replace_all_into(std::string_view subject, std::string_view replacement,
                               std::string& out, Subject kind = Subject::unchecked) const;

  // True when the pattern matches somewhere in the subject.
  bool is_match(std::string_view subject) const;

  // Calls `visit(subject, match)` for each non-overlapping match, left to right. `subject` is
  // the text the offsets refer to (the argument, or its sanitised copy when it was malformed).
  template <typename Visit>
  void for_each_match(std::string_view subject, Visit&& visit,
                      Subject kind = Subject::unchecked) const {
    Scan scan{subject, kind};
    Match match;
    while (next_match(scan, match)) visit(scan.text(), match);
  }

 private:
  struct Code;
  // State of one left-to-right scan; keeps the sanitised copy alive when one was needed.
  struct Scan {
    Scan(std::string_view subject, Subject kind)
        : original(subject), validated(kind == Subject::valid_utf8) {}

    std::string_view original;
    std::string sanitized;
    bool validated = false;
    bool use_sanitized = false;
    std::size_t offset = 0;

    std::string_view text() const { return use_sanitized ? std::string_view(sanitized) : original; }
  };

  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  bool next_match(Scan& scan, Match& match) const;

  std::shared_ptr<const Code> code_;
};

// `text` with every ASCII punctuation character escaped, so that it matches itself literally
// inside a pattern.
std::string escape_regex(std::string_view text);

}  // namespace vo
