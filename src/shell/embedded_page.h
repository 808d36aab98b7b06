#pragma once
// The built web page, embedded in the program at build time and served from memory: its files by
// path, their media types, and the content security policy the page declares for itself.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/desktop_shell.h"

namespace vo {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::string_view bytes;
};

// Every file of the page, sorted by path (generated at build time).
std::span<const EmbeddedFile> embedded_page_files();

inline constexpr std::string_view kPageEntryPath = "/index.html";
// The status pill's window loads a page entry of its own, whose background is transparent before
// any of its scripts runs.
inline constexpr std::string_view kPillEntryPath = "/pill.html";

// The media type served for a path, by its extension ("application/octet-stream" for others).
std::string_view page_media_type(std::string_view path);

// The file at `path` in `files` (sorted by path), with its media type. "/" is the entry page.
std::optional<PageAsset> find_page_asset(std::span<const EmbeddedFile> files,
                                         std::string_view path);

// The policy of the page's <meta http-equiv="Content-Security-Policy" content="…">, else a strict
// one of our own that allows only the page's own origin.
std::string page_content_security_policy(std::string_view index_html);

}  // namespace vo
