#pragma once
// The strict JSON reader. Where a reader of records must refuse repeated keys, tell integers from
// numbers written with a fraction or an exponent (400.0 and 4e2 are floats), and say where in the
// text a fault stood, it reads the text with `parse` and walks the resulting `Value`.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result.h"

namespace vo::json {

// The reader's error for text after the one value; record readers reuse it for an array with more
// elements than their record has fields.
inline constexpr std::string_view kTrailingCharacters = "trailing characters";

// Reads the one JSON value that makes up the whole text; space, tab, line feed and carriage
// return may stand around it. Text must be UTF-8; nesting deeper than 128 arrays or objects is
// refused. Errors read "{what} at line {} column {}".
Result<Value> parse(std::string_view text);

// Line and column (both from 1; the column counts characters, not bytes) of a byte offset.
struct Location {
  std::size_t line = 1;
  std::size_t column = 1;
};
Location locate(std::string_view text, std::size_t offset);

// "{message} at line {} column {}" for a place in the text.
std::string at_location(std::string_view message, std::string_view text, std::size_t offset);

// The same shape for a value that was already parsed elsewhere; it carries no offsets, and its
// object members come in the parsed value's own order (ascending key order for nlohmann::json).
// Nesting deeper than the text parser allows fails with the same "recursion limit exceeded".
Result<Value> from_parsed(const nlohmann::json& value);

}  // namespace vo::json
