// The sign-in page's address as the account service sends it, on any text. What may go to the
// desktop's opener holds no blank or control character and is an https address, or, with the
// service on this machine, an http address whose host libcurl's own URL parser also reads as a
// loopback one; a remote service never lets an http address through.

#include <curl/curl.h>

#include <string>

#include "account/service_address.h"
#include "common/unicode.h"
#include "fuzz_support.h"

namespace {

using vo::fuzz::check;

bool is_loopback_host(std::string_view host) {
  return vo::equals_ignore_ascii_case(host, "localhost") || host == "[::1]" ||
         host.starts_with("127.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(vo::fuzz::as_text(data, size));
  const bool from_loopback = vo::check_login_address(address, "http://127.0.0.1:4000").has_value();
  const bool from_remote = vo::check_login_address(address, "https://accounts.test").has_value();
  check(!from_remote || vo::starts_with_ignore_ascii_case(address, "https://"),
        "a remote service lets only https through");
  check(!from_remote || from_loopback, "a loopback service lets through what a remote one does");
  if (!from_loopback) return 0;

  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte > 0x20 && byte != 0x7F, "no blank or control character goes to the opener");
  }
  if (vo::starts_with_ignore_ascii_case(address, "https://")) return 0;
  check(vo::starts_with_ignore_ascii_case(address, "http://"), "anything else is http");
  // A browser reads a backslash as "/", an RFC 3986 parser does not: the two readings differ.
  if (address.find('\\') != std::string::npos) return 0;

  CURLU* url = curl_url();
  if (url == nullptr) return 0;
  char* host = nullptr;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    check(is_loopback_host(host), "an http page's host is loopback");
  }
  curl_free(host);
  curl_url_cleanup(url);
  return 0;
}
