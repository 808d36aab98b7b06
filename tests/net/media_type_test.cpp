/*
 * Checks which Content-Type values count as JSON, using a table of header values and expected
 * answers.
 */
#include "net/media_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

TEST(IsJsonMediaType, Table) {
  // Letter case, blanks and parameters do not matter, but the type must match whole: "jsonl" and
  // "problem+json" are refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"application/json", true},
      {"APPLICATION/Json", true},
      {"application/json; charset=utf-8", true},
      {" application/json ;charset=UTF-8", true},
      {"text/event-stream", false},
      {"text/event-stream; charset=utf-8", false},
      {"application/jsonl", false},
      {"application/problem+json", false},
      {"", false},
  };
  for (const auto& [content_type, json] : cases) {
    EXPECT_EQ(is_json_media_type(content_type), json) << content_type;
  }
}

}  // namespace
}  // namespace vo
