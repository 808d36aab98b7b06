/*
 * Checks how embedded files are found by path, given a media type and matched with a content
 * security policy. A lookup takes a file list and a path and yields the file's bytes and type; the
 * policy is then read out of the HTML bytes, with a built-in default when the page declares none.
 * Two tests read what the build embedded and fail if the web page was not built first. The other
 * three use small inputs of their own.
 */
#include "shell/embedded_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/window_specs.h"

namespace vo {
namespace {

TEST(EmbeddedPage, HoldsTheEntryPageAndEveryFileItNames) {
  const auto files = embedded_page_files();
  const auto entry = find_page_asset(files, "/index.html");
  ASSERT_TRUE(entry) << "the build embedded no page: is web/dist built?";
  EXPECT_EQ(entry->mime_type, "text/html; charset=utf-8");
  const std::string html(entry->bytes);
  // Every script and style sheet the entry page loads is embedded too.
  std::vector<std::string> referenced;
  // A plain text scan, not an HTML parse: it sees double-quoted attributes only.
  for (const char* attribute : {"src=\"", "href=\""}) {
    for (std::size_t at = html.find(attribute); at != std::string::npos;
         at = html.find(attribute, at + 1)) {
      const std::size_t start = at + std::string(attribute).size();
      // The value runs from behind the opening quote to the next quote, so src="./a.js" gives
      // ./a.js.
      referenced.push_back(html.substr(start, html.find('"', start) - start));
    }
  }
  // Without this check, a scan that found nothing would let the loop below pass without testing a
  // single file.
  ASSERT_FALSE(referenced.empty());
  for (std::string path : referenced) {
    // Embedded paths start with a slash, so only the dot is dropped: ./assets/a.js becomes
    // /assets/a.js.
    if (path.starts_with("./")) path = path.substr(1);
    ASSERT_TRUE(path.starts_with("/")) << path;
    EXPECT_TRUE(find_page_asset(files, path)) << path;
  }
  EXPECT_FALSE(find_page_asset(files, "/missing.js"));
  // A trailing slash is not trimmed; the bare slash below is what stands for the entry page.
  EXPECT_FALSE(find_page_asset(files, "/index.html/"));
  EXPECT_EQ(find_page_asset(files, "/")->bytes, entry->bytes);
}

// Paths are compared as they are: other letter case, dot segments or a missing leading slash find
// nothing. The empty path is the exception and gives the entry page.
TEST(EmbeddedPage, FindsFilesByExactPath) {
  const std::vector<EmbeddedFile> files{
      {"/assets/a.js", "A"}, {"/assets/b.css", "B"}, {"/index.html", "I"}};
  EXPECT_EQ(find_page_asset(files, "/assets/a.js")->bytes, "A");
  EXPECT_EQ(find_page_asset(files, "/assets/b.css")->mime_type, "text/css; charset=utf-8");
  EXPECT_EQ(find_page_asset(files, "")->bytes, "I");
  EXPECT_FALSE(find_page_asset(files, "/assets/A.js"));
  EXPECT_FALSE(find_page_asset(files, "/assets/../index.html"));
  EXPECT_FALSE(find_page_asset(files, "assets/a.js"));
}

// Only the last extension counts, in any letter case: .CSS is a style sheet, but x.js.map is no
// script. An unknown or absent extension gives the generic binary type.
TEST(EmbeddedPage, MediaTypesByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-1.js", "text/javascript; charset=utf-8"},
      {"/assets/index-1.CSS", "text/css; charset=utf-8"},
      {"/icon.png", "image/png"},
      {"/assets/inter.woff2", "font/woff2"},
      {"/assets/inter.woff", "font/woff"},
      {"/assets/mark.svg", "image/svg+xml"},
      {"/data", "application/octet-stream"},
      {"/x.js.map", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(page_media_type(path), type) << path;
}

// The tag may use any letter case, either kind of quote, line breaks and either attribute order. A
// similar name, such as the report-only header or data-http-equiv, does not count, and an empty
// policy falls back to the default as if none were declared.
TEST(EmbeddedPage, ContentSecurityPolicyComesFromThePage) {
  const std::string fallback = page_content_security_policy("");
  EXPECT_NE(fallback.find("default-src 'self'"), std::string::npos);
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"(<meta http-equiv="Content-Security-Policy" content="default-src 'self'; img-src 'self'">)",
       "default-src 'self'; img-src 'self'"},
      {"<META\n  HTTP-EQUIV='content-security-policy'\n  CONTENT=\"script-src 'self'\" />",
       "script-src 'self'"},
      {R"(<meta charset="UTF-8"><meta content="a 'b'" http-equiv="Content-Security-Policy">)",
       "a 'b'"},
      {R"(<meta name="viewport" content="width=device-width">)", fallback},
      {R"(<meta http-equiv="Content-Security-Policy-Report-Only" content="x">)", fallback},
      {R"(<meta data-http-equiv="Content-Security-Policy" content="x">)", fallback},
      {R"(<meta http-equiv="Content-Security-Policy" content="">)", fallback},
  };
  for (const auto& [html, policy] : cases) {
    EXPECT_EQ(page_content_security_policy(html), policy) << html;
  }
}

TEST(EmbeddedPage, TheBuiltPageDeclaresItsPolicy) {
  const auto entry = find_page_asset(embedded_page_files(), "/index.html");
  ASSERT_TRUE(entry);
  const std::string policy = page_content_security_policy(entry->bytes);
  // Differing from the default proves that the policy was read from the page itself.
  EXPECT_NE(policy, page_content_security_policy(""));
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
  // Every window's entry is built in, and declares the policy the shell sends with it.
  for (const auto& window : app_window_specs()) {
    const auto own = find_page_asset(embedded_page_files(), window.entry);
    ASSERT_TRUE(own) << window.label << " loads " << window.entry;
    EXPECT_EQ(own->mime_type, "text/html; charset=utf-8");
    EXPECT_EQ(page_content_security_policy(own->bytes), policy) << window.entry;
  }
}

}  // namespace
}  // namespace vo
