/*
 * Turns the raw bytes of an HTTP request into strings, header lists and form parts. The request
 * head is cut into its request line and header lines; a multipart body is walked from boundary to
 * boundary, with the same header-line parser used for the headers of each part. Header lookups and
 * parameter parsing serve both the callers and the multipart walk, which needs them for the
 * boundary and the part names. Malformed input is reported in the return value: an empty optional
 * for a head, an error text for a multipart body.
 */
#include "support/fake_http_parsing.h"

#include <cctype>

namespace vo::test {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits at `separator` outside double quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
  // The pieces are views into `text` and must not outlive it. `form-data; name="a;b"` split at ';'
  // gives two pieces, as the second semicolon is quoted. There is always at least one piece, even
  // for empty text.
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (quoted && text[i] == '\\') {
      // Skips the escaped character, so that \" does not end the quoted part.
      ++i;
    } else if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && text[i] == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string unquote(std::string_view value) {
  value = trim(value);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps the closing quote out of reach: a backslash right before it is copied as it
    // stands.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

// Accepts a last line without CRLF and skips empty lines. A line without a colon is kept as a name
// with an empty value, so that a test can still see it.
HeaderList parse_header_lines(std::string_view text) {
  HeaderList headers;
  while (!text.empty()) {
    const auto end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      headers.emplace_back(std::string(line), "");
    } else {
      headers.emplace_back(std::string(line.substr(0, colon)),
                           std::string(trim(line.substr(colon + 1))));
    }
  }
  return headers;
}

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast matters because std::tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<RequestHead> parse_request_head(std::string_view head) {
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto last_space = request_line.rfind(' ');
  // Equal positions mean a single space, so `GET /x` without a version is rejected. With more than
  // two spaces, everything between the first and the last becomes the path.
  if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
  RequestHead parsed;
  parsed.method = std::string(request_line.substr(0, first_space));
  parsed.path = std::string(request_line.substr(first_space + 1, last_space - first_space - 1));
  parsed.version = std::string(request_line.substr(last_space + 1));
  if (!parsed.version.starts_with("HTTP/")) return std::nullopt;
  if (line_end != std::string_view::npos) {
    parsed.headers = parse_header_lines(head.substr(line_end + 2));
  }
  return parsed;
}

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [header_name, value] : headers) {
    if (equals_ignoring_ascii_case(header_name, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> header_parameter(std::string_view value, std::string_view parameter) {
  const std::vector<std::string_view> pieces = split_outside_quotes(value, ';');
  // Piece 0 is the value itself, such as `form-data`, so parameters start at 1.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view piece = trim(pieces[i]);
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (equals_ignoring_ascii_case(trim(piece.substr(0, equals)), parameter)) {
      return unquote(piece.substr(equals + 1));
    }
  }
  return std::nullopt;
}

// On an error, the parts read before it stay in the result beside the error text.
MultipartParse parse_multipart(std::string_view content_type, std::string_view body) {
  MultipartParse result;
  const std::string_view media_type = trim(content_type.substr(0, content_type.find(';')));
  if (!equals_ignoring_ascii_case(media_type, "multipart/form-data")) {
    result.error = "not multipart/form-data: " + std::string(content_type);
    return result;
  }
  const std::optional<std::string> boundary = header_parameter(content_type, "boundary");
  if (!boundary || boundary->empty()) {
    result.error = "no boundary";
    return result;
  }
  const std::string delimiter = "--" + *boundary;
  // The body has to open with the boundary at once; text ahead of it is not skipped.
  if (!body.starts_with(delimiter)) {
    result.error = "body does not start with the boundary";
    return result;
  }
  std::size_t position = delimiter.size();
  for (;;) {
    if (body.substr(position).starts_with("--")) return result;  // the closing delimiter
    if (!body.substr(position).starts_with("\r\n")) {
      result.error = "no line break after a boundary";
      return result;
    }
    position += 2;
    const auto headers_end = body.find("\r\n\r\n", position);
    if (headers_end == std::string_view::npos) {
      result.error = "a part without the blank line after its headers";
      return result;
    }
    // The line break before a boundary belongs to the delimiter and not to the data. Searching for
    // both together also leaves a boundary text in the middle of a line inside the data.
    const auto data_end = body.find("\r\n" + delimiter, headers_end + 4);
    if (data_end == std::string_view::npos) {
      result.error = "a part without a closing boundary";
      return result;
    }
    MultipartPart part;
    part.headers = parse_header_lines(body.substr(position, headers_end - position));
    part.data = std::string(body.substr(headers_end + 4, data_end - headers_end - 4));
    const std::optional<std::string> disposition = find_header(part.headers, "Content-Disposition");
    if (!disposition) {
      result.error = "a part without Content-Disposition";
      return result;
    }
    // A missing name becomes an empty one, while a missing file name stays distinct from an empty
    // one.
    part.name = header_parameter(*disposition, "name").value_or("");
    part.file_name = header_parameter(*disposition, "filename");
    part.content_type = find_header(part.headers, "Content-Type");
    result.parts.push_back(std::move(part));
    // Steps over the CRLF and the delimiter. With boundary `xyz` the delimiter has 5 bytes, so
    // data ending at 100 moves the position to 107, where either `--` or a line break must follow.
    position = data_end + 2 + delimiter.size();
  }
}

}  // namespace vo::test
