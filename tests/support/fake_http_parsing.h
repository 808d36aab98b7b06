#pragma once
// Request parsing of the fake OpenAI service: the request head and multipart/form-data bodies.
// Pure functions over bytes, so the fake's own tests can feed them odd input.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_openai_service.h"

namespace vo::test {

struct RequestHead {
  std::string method;
  std::string path;
  std::string version;
  HeaderList headers;
};

// Parses the text before the blank line that ends a request's headers; empty when malformed.
std::optional<RequestHead> parse_request_head(std::string_view head);

// The first value of a header (case-insensitive name).
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// A parameter of a header value such as `multipart/form-data; boundary=xyz` or
// `form-data; name="file"; filename="a.mp3"`; quoted strings are unquoted.
std::optional<std::string> header_parameter(std::string_view value, std::string_view parameter);

// Splits a multipart body (RFC 7578) into its parts, in order; an error text when it is not one.
struct MultipartParse {
  std::vector<MultipartPart> parts;
  std::optional<std::string> error;
};
MultipartParse parse_multipart(std::string_view content_type, std::string_view body);

}  // namespace vo::test
