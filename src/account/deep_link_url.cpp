/*
 * Splits a deep link into scheme, host, port, path and query by the rules the WHATWG URL Standard
 * sets for schemes that are not special. The text is cleaned first; then the scheme is read, and
 * what follows the colon decides between an opaque path, an authority with a path, and a path
 * alone. Each step consumes its part from the front of a shared view and leaves the rest to the
 * next, with the query last. Any part that does not parse makes the whole link yield nothing, and
 * a fragment is dropped.
 */
#include "account/deep_link_url.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/form_encoding.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace vo {
namespace {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The standard's percent-encode sets, over the bytes of UTF-8 text: every byte of a non-ASCII
// character is above 0x7E and so is in every set.
bool in_c0_control_set(unsigned char c) {
  return c < 0x20 || c > 0x7E;
}

bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

// Appends one byte, as it is or as an escape: the two bytes of "é" become "%C3%A9". "%" is in none
// of the sets, so escapes already in the link pass through undecoded and are not encoded twice.
void append_percent_encoded(std::string& out, char c, bool (*in_set)(unsigned char)) {
  // Where char is signed, a byte above 0x7F would be negative and give a wrong index into the
  // digits below.
  const auto byte = static_cast<unsigned char>(c);
  if (!in_set(byte)) {
    out.push_back(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// The standard's IPv6 parser, reduced to its verdict: the address itself is not needed.
bool is_valid_ipv6(std::string_view input) {
  // The values are stored as the standard's steps do, but the verdict rests only on piece_index
  // and compress.
  std::array<std::uint32_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // Reading past the end gives a NUL, so looking one character ahead needs no bounds check.
  auto at = [&](std::size_t position) { return position < input.size() ? input[position] : '\0'; };
  const auto end = input.size();

  // A leading colon is valid only as part of "::". For "::1" this sets piece_index and compress to
  // 1, and the digit then brings piece_index to 2.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return false;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (pointer < end) {
    // Eight pieces are full while input remains. This test also keeps the writes to address inside
    // the array.
    if (piece_index == 8) return false;
    if (input[pointer] == ':') {
      // Only one "::" may appear, as two would leave the length of each gap open.
      if (compress) return false;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    // A fifth hex digit is left unread and fails the separator test below, so "12345" is rejected.
    while (length < 4 && pointer < end && hex_digit_value(input[pointer]) >= 0) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_digit_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (pointer < end && input[pointer] == '.') {
      if (length == 0) return false;
      // The digits were read as hex; go back to read them as the first decimal number of an
      // embedded IPv4 address.
      pointer -= length;
      // The IPv4 part fills two pieces, so it can start at piece 6 at the latest.
      if (piece_index > 6) return false;
      int numbers_seen = 0;
      while (pointer < end) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[pointer] == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return false;
          }
        }
        if (pointer >= end || !is_ascii_digit(input[pointer])) return false;
        while (pointer < end && is_ascii_digit(input[pointer])) {
          const auto number = static_cast<std::uint32_t>(input[pointer] - '0');
          if (!ipv4_piece) {
            // A first digit of 0 must stand alone: "0" is accepted, "01" fails at its second
            // digit.
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return false;
          ++pointer;
        }
        // Two numbers share one piece: 192 and 168 give 192 * 256 + 168 = 49320, which is 0xC0A8.
        address[piece_index] = address[piece_index] * 0x100 + *ipv4_piece;
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (pointer < end && input[pointer] == ':') {
      ++pointer;
      // A single colon at the end is invalid. In "1::" the second colon is still unread here, and
      // the next round takes it as the compression.
      if (pointer >= end) return false;
    } else if (pointer < end) {
      return false;
    }
    address[piece_index] = value;
    ++piece_index;
  }
  // Without "::" there must be exactly eight pieces; with it, fewer are enough.
  return compress.has_value() || piece_index == 8;
}

// The host parser for a URL that is not special: a bracketed IPv6 address or an opaque host.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
    if (!is_valid_ipv6(input.substr(1, input.size() - 2))) return std::nullopt;
    return std::string(input);
  }
  std::string host;
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    append_percent_encoded(host, c, &in_c0_control_set);
  }
  return host;
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignore_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignore_ascii_case(segment, ".%2e") ||
         equals_ignore_ascii_case(segment, "%2e.") || equals_ignore_ascii_case(segment, "%2e%2e");
}

// The path state from its first character: segments up to "?", "#" or the end. Returns where
// it stopped.
std::size_t parse_path_segments(std::string_view input, std::vector<std::string>& segments) {
  std::string buffer;
  for (std::size_t position = 0;; ++position) {
    const bool at_end = position >= input.size();
    const char c = at_end ? '\0' : input[position];
    if (at_end || c == '/' || c == '?' || c == '#') {
      if (is_double_dot_segment(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
        // "a/b/.." becomes "/a/". Going up from an empty list is ignored.
        if (c != '/') segments.emplace_back();
      } else if (is_single_dot_segment(buffer)) {
        if (c != '/') segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (c != '/') return position;
      continue;
    }
    append_percent_encoded(buffer, c, &in_path_set);
  }
}

std::string serialize_path(const std::vector<std::string>& segments) {
  std::string path;
  for (const std::string& segment : segments) {
    path.push_back('/');
    path += segment;
  }
  return path;
}

// Leading and trailing C0 controls and spaces go, and every tab and line break inside.
std::string clean_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  return to_valid_utf8_lossy(cleaned);
}

// The query (after "?") up to any fragment; stores it percent-encoded.
void take_query(std::string_view rest, DeepLinkUrl& url) {
  // Without a "?" the query stays unset, whereas a bare "?" stores an empty one.
  if (!rest.starts_with('?')) return;
  rest.remove_prefix(1);
  rest = rest.substr(0, rest.find('#'));
  std::string query;
  for (char c : rest) append_percent_encoded(query, c, &in_query_set);
  url.query = std::move(query);
}

// The text after "//": userinfo, host and port up to the first "/", "?" or "#". Returns the rest,
// or nothing when the authority does not parse.
std::optional<std::string_view> parse_authority(std::string_view rest, DeepLinkUrl& url) {
  const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, end);
  // The last "@" ends the userinfo, which is discarded: "a@b@host" has the host "host".
  const std::size_t at_sign = authority.rfind('@');
  if (at_sign != std::string_view::npos) {
    authority.remove_prefix(at_sign + 1);
    if (authority.empty()) return std::nullopt;
  }
  // Colons within brackets belong to an IPv6 address; the first one outside them starts the port.
  bool inside_brackets = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') inside_brackets = true;
    if (authority[i] == ']') inside_brackets = false;
    if (authority[i] == ':' && !inside_brackets) {
      colon = i;
      break;
    }
  }
  std::string_view host_text = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    if (host_text.empty()) return std::nullopt;
    std::uint32_t port = 0;
    const std::string_view port_text = authority.substr(colon + 1);
    for (char c : port_text) {
      if (!is_ascii_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Tested after each digit, so the number never grows beyond 655359 and cannot overflow.
      if (port > 65535) return std::nullopt;
    }
    // A colon with no digits after it is accepted and leaves the port unset.
    if (!port_text.empty()) url.port = static_cast<std::uint16_t>(port);
  }
  std::optional<std::string> host = parse_opaque_host(host_text);
  if (!host) return std::nullopt;
  url.host = std::move(*host);
  return rest.substr(end);
}

}  // namespace

std::optional<DeepLinkUrl> parse_deep_link_url(std::string_view text) {
  // The views below point into this string, so it has to live until the function returns; the
  // URL's fields are copies.
  const std::string input = clean_input(text);
  if (input.empty() || !is_ascii_alpha(input.front())) return std::nullopt;
  std::size_t position = 0;
  DeepLinkUrl url;
  while (position < input.size()) {
    const char c = input[position];
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') break;
    // Lower-casing here lets callers compare the scheme directly, whatever case the link used.
    url.scheme.push_back(to_lower_ascii(c));
    ++position;
  }
  if (position >= input.size() || input[position] != ':') return std::nullopt;
  if (is_special_scheme(url.scheme)) return std::nullopt;
  std::string_view rest = std::string_view(input).substr(position + 1);

  // For "velmora-ondrel:auth/callback?code=1" the path is "auth/callback" and no host is set. Dot
  // segments are not resolved in this form.
  if (!rest.starts_with('/')) {
    // An opaque path: everything up to the query or fragment, control bytes encoded.
    const std::size_t end = std::min(rest.find_first_of("?#"), rest.size());
    for (char c : rest.substr(0, end)) append_percent_encoded(url.path, c, &in_c0_control_set);
    take_query(rest.substr(end), url);
    return url;
  }

  std::vector<std::string> segments;
  if (rest.starts_with("//")) {
    std::optional<std::string_view> after = parse_authority(rest.substr(2), url);
    if (!after) return std::nullopt;
    rest = *after;
    // The path start state: a path, when there is one, begins at its first "/".
    if (!rest.empty() && rest.front() != '?' && rest.front() != '#') {
      if (rest.front() == '/') rest.remove_prefix(1);
      rest.remove_prefix(parse_path_segments(rest, segments));
    }
  } else {
    // With a single slash there is no authority: "velmora-ondrel:/auth/callback" keeps
    // "/auth/callback" as its path and has no host.
    rest.remove_prefix(1);
    rest.remove_prefix(parse_path_segments(rest, segments));
  }
  url.path = serialize_path(segments);
  take_query(rest, url);
  return url;
}

}  // namespace vo
