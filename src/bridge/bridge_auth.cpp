/*
 * Decides whether a request presents the server's token, either in the authorization value or in
 * the query; one match is enough, and a wrong header does not rule out a right query token.
 */
#include "bridge/bridge_auth.h"

#include <cstddef>

namespace vo {

namespace {

constexpr std::string_view kBearerPrefix = "Bearer ";

bool is_visible_ascii_or_tab(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

}  // namespace

bool tokens_equal(std::string_view expected, std::string_view given) {
  // Every byte of `expected` is looked at whatever `given` holds, so the time says nothing about
  // where the first difference is.
  unsigned char difference = expected.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ theirs);
  }
  // The length takes part through the starting value: for "abc" against "abcd" the loop finds no
  // difference, but the initial 1 remains.
  return difference == 0;
}

bool check_bridge_token(std::string_view server_token,
                        std::optional<std::string_view> authorization,
                        std::optional<std::string_view> query_token) {
  // An empty server token would otherwise equal an empty presented one.
  if (server_token.empty()) return false;
  if (authorization && is_visible_ascii_or_tab(*authorization)) {
    std::string_view presented = *authorization;
    // The prefix is optional and case-sensitive: "Bearer abc" and "abc" both present abc, while
    // "bearer abc" is compared whole.
    if (presented.starts_with(kBearerPrefix)) presented.remove_prefix(kBearerPrefix.size());
    if (tokens_equal(server_token, presented)) return true;
  }
  return query_token && tokens_equal(server_token, *query_token);
}

}  // namespace vo
