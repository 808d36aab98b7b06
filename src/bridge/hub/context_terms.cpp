// The extension's context as it reaches the transcription prompt and the polish decision.

#include <algorithm>

#include "bridge/hub/bridge_hub.h"
#include "common/unicode.h"

namespace vo {

namespace {

constexpr std::size_t kMaxContextTerms = 24;
constexpr std::size_t kMinStemBytes = 2;

void append_unless_listed(std::vector<std::string>& terms, std::string_view term) {
  if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.emplace_back(term);
}

// "src/app.test.ts" gives "app.test", "C:\proj\Makefile" gives "Makefile".
std::string_view file_stem(std::string_view file_name) {
  // Both separators count on every platform, since the name comes from the extension as plain
  // text.
  const auto slash = file_name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  // Only the last dot cuts. A name like ".gitignore" has it at position 0, so its stem is empty
  // and the minimum length keeps it out of the terms.
  const auto dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

}  // namespace

std::vector<std::string> bridge_context_terms(const BridgeHub& hub) {
  std::vector<std::string> terms = hub.suggested_terms();
  if (const auto context = hub.context()) {
    if (context->languageId && !context->languageId->empty()) {
      append_unless_listed(terms, *context->languageId);
    }
    if (context->fileName) {
      const std::string_view stem = file_stem(*context->fileName);
      if (stem.size() >= kMinStemBytes) append_unless_listed(terms, stem);
    }
  }
  // Cutting from the end favours the suggested terms: with 23 of them the language id still fits
  // and the stem is dropped, and with 24 or more neither is kept.
  if (terms.size() > kMaxContextTerms) terms.resize(kMaxContextTerms);
  return terms;
}

bool bridge_focus_is_composer(const BridgeHub& hub) {
  const auto context = hub.context();
  return context && equals_ignore_ascii_case(context->focus, "composer");
}

}  // namespace vo
