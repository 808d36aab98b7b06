/*
 * Looks up embedded page files by path, names their media type, and takes the content security
 * policy from the page's own meta tag, with a built-in one as fallback. The tag reading is a small
 * text scan, not an HTML parser: it handles quoted attributes and ignores ASCII case in names. No
 * state is kept between calls, and the file lookup relies on the list being sorted by path.
 */
#include "shell/embedded_page.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/unicode.h"

namespace vo {

namespace {

// With no `script-src` of its own, scripts fall under `default-src 'self'`: the page's own files
// run, inline scripts do not, while inline styles are let through.
constexpr std::string_view kFallbackPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-src 'none'";

// The length must equal the number of rows: a spare, empty row would match every path that reaches
// it. The leading dot keeps `.js` from matching `a.mjs`.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kMediaTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
}};

// Position of `needle` in `text` ignoring ASCII case, from `from` on.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle,
                               std::size_t from = 0) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < needle.size() && same; ++j) {
      same = to_lower_ascii(text[i + j]) == to_lower_ascii(needle[j]);
    }
    if (same) return i;
  }
  return std::string_view::npos;
}

// The quoted value of attribute `name` inside one tag's text.
std::optional<std::string_view> attribute_value(std::string_view tag, std::string_view name) {
  std::size_t at = 0;
  // Goes past occurrences that are not the attribute itself. In
  // `http-equiv="Content-Security-Policy" content="x"` the first match for `content` follows a
  // quote mark, so the scan moves on to the second and returns x.
  while ((at = find_ignoring_case(tag, name, at)) != std::string_view::npos) {
    std::size_t i = at + name.size();
    const bool starts_word = at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\n' ||
                             tag[at - 1] == '\t' || tag[at - 1] == '\r';
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\n' || tag[i] == '\t')) ++i;
    if (!starts_word || i >= tag.size() || tag[i] != '=') {
      at += name.size();
      continue;
    }
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\n' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
    const char quote = tag[i];
    const std::size_t end = tag.find(quote, i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(i + 1, end - i - 1);
  }
  return std::nullopt;
}

}  // namespace

std::string_view page_media_type(std::string_view path) {
  for (const auto& [extension, type] : kMediaTypes) {
    if (path.size() >= extension.size() &&
        find_ignoring_case(path.substr(path.size() - extension.size()), extension) == 0) {
      return type;
    }
  }
  return "application/octet-stream";
}

std::optional<PageAsset> find_page_asset(std::span<const EmbeddedFile> files,
                                         std::string_view path) {
  if (path.empty() || path == "/") path = kPageEntryPath;
  // Binary search, so `files` must be sorted by path in ascending byte order. It yields the first
  // path not less than the wanted one, hence the equality check after it.
  const auto it = std::lower_bound(
      files.begin(), files.end(), path,
      [](const EmbeddedFile& file, std::string_view wanted) { return file.path < wanted; });
  if (it == files.end() || it->path != path) return std::nullopt;
  return PageAsset{page_media_type(path), it->bytes};
}

std::string page_content_security_policy(std::string_view index_html) {
  std::size_t at = 0;
  while ((at = find_ignoring_case(index_html, "<meta", at)) != std::string_view::npos) {
    const std::size_t end = index_html.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = index_html.substr(at, end - at);
    at = end;
    const auto kind = attribute_value(tag, "http-equiv");
    // A match at 0 with equal length means the whole value is equal, ignoring case; a longer name
    // such as `content-security-policy-report-only` fails the length test.
    if (!kind || find_ignoring_case(*kind, "content-security-policy") != 0 ||
        kind->size() != std::string_view("content-security-policy").size()) {
      continue;
    }
    const auto policy = attribute_value(tag, "content");
    // The first non-empty policy wins; an empty one lets the search go on to later tags.
    if (policy && !policy->empty()) return std::string(*policy);
  }
  return std::string(kFallbackPolicy);
}

}  // namespace vo
