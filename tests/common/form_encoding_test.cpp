// Form-urlencoded names and values as the bridge's query and the sign-in link carry them.

#include "common/form_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vo {
namespace {

TEST(DecodeFormComponent, Table) {
  struct Case {
    const char* encoded;
    std::string decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"a+b", "a b"},
      {"%41%62", "Ab"},
      {"%2B%2b", "++"},
      {"100%", "100%"},  // a "%" without two digits stays
      {"%4", "%4"},
      {"%zz%4G", "%zz%4G"},
      {"caf%C3%A9", "café"},
      {"caf\xC3\xA9", "café"},  // raw UTF-8 passes through
      {"%FF", "\uFFFD"},
      {"%E2%82x", "\uFFFDx"},               // a cut-off sequence is one replacement
      {"%C0%AF", "\uFFFD\uFFFD"},           // an overlong form: each byte
      {"%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate: each byte
      {"%00", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_form_component(c.encoded), c.decoded) << c.encoded;
  }
}

TEST(ParseFormUrlencoded, Table) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* query;
    Pairs pairs;
  };
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&a=1&&", {{"a", "1"}}},  // empty pairs are skipped
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"=v", {{"", "v"}}},
      {"k=a=b", {{"k", "a=b"}}},  // split at the first "=" only
      {"t=1&t=2", {{"t", "1"}, {"t", "2"}}},
      {"na+me=v%41+l%2B&%FF=x", {{"na me", "vA l+"}, {"\uFFFD", "x"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_form_urlencoded(c.query), c.pairs) << c.query;
}

}  // namespace
}  // namespace vo
