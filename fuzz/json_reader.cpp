// The strict JSON reader on any text. A text it accepts, written back with the writer, reads as
// the same value (number kinds, member order and repeated keys kept) and writes as the same
// text again; nlohmann's parse of that text converts without hitting the nesting limit. A text
// it refuses is refused with a place inside the text.

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "fuzz_support.h"

namespace {

using vo::fuzz::check;
using namespace vo::json;

// Recurses once per nested array or object, so stack use follows the depth of the value. Members
// go out in stored order and a repeated key is written each time it occurs, which is what lets
// same() compare two values position by position.
void write(Writer& writer, const Value& value) {
  switch (value.kind) {
    case Kind::Null:
      return writer.null();
    case Kind::Boolean:
      return writer.boolean(value.boolean);
    case Kind::Integer:
      return writer.integer(value.integer);
    case Kind::Unsigned:
      return writer.unsigned_integer(value.unsigned_integer);
    case Kind::Float:
      return writer.number(value.floating);
    case Kind::String:
      return writer.string(value.text);
    case Kind::Array:
      writer.begin_array();
      for (const Value& element : value.elements) write(writer, element);
      return writer.end_array();
    case Kind::Object:
      writer.begin_object();
      for (const Member& member : value.members) {
        writer.key(member.key);
        write(writer, member.value);
      }
      return writer.end_object();
  }
}

// Each call starts with a new Writer, so the text depends on nothing but the value and the layout.
std::string written(const Value& value, Layout layout) {
  Writer writer(layout);
  write(writer, value);
  return writer.take();
}

// The kind is compared first, so an Integer 1 and a Float 1.0 differ, and after that only the
// field that the kind selects. Member order counts: {"a":1,"b":2} is not the same as
// {"b":2,"a":1}.
bool same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return a.boolean == b.boolean;
    case Kind::Integer:
      return a.integer == b.integer;
    case Kind::Unsigned:
      return a.unsigned_integer == b.unsigned_integer;
    case Kind::Float:
      // Compares the bits, because == would take -0.0 and 0.0 as equal and hide a lost sign.
      return std::memcmp(&a.floating, &b.floating, sizeof(double)) == 0;
    case Kind::String:
      return a.text == b.text;
    case Kind::Array:
      if (a.elements.size() != b.elements.size()) return false;
      for (std::size_t i = 0; i < a.elements.size(); ++i) {
        if (!same(a.elements[i], b.elements[i])) return false;
      }
      return true;
    case Kind::Object:
      // The sizes must match before the loop, which indexes both lists with one counter.
      if (a.members.size() != b.members.size()) return false;
      for (std::size_t i = 0; i < a.members.size(); ++i) {
        if (a.members[i].key != b.members[i].key) return false;
        if (!same(a.members[i].value, b.members[i].value)) return false;
      }
      return true;
  }
  return false;
}

// "… at line L column C" with L and C inside the text (C may be one past a line's end).
void check_error_place(std::string_view text, std::string_view error) {
  // The search runs from the back, since the message before the place could hold the same words.
  // The 9 below is the length of " at line ", and the 8 further down that of " column ".
  const std::size_t at = error.rfind(" at line ");
  check(at != std::string_view::npos, "a refusal says where");
  const std::string_view place = error.substr(at + 9);
  std::size_t line = 0;
  std::size_t column = 0;
  auto [after_line, line_error] = std::from_chars(place.data(), place.data() + place.size(), line);
  // after_line is read as a C string, so the error passed in must view text that ends in a NUL.
  check(line_error == std::errc() && std::string_view(after_line).starts_with(" column "),
        "the place reads \"line L column C\"");
  const char* column_text = after_line + 8;
  auto [end, column_error] = std::from_chars(column_text, place.data() + place.size(), column);
  check(column_error == std::errc() && end == place.data() + place.size(), "the column ends it");
  // Counting starts at 1, so an empty text has one line and "a\nb" has two. The column's bound
  // comes from the length of the whole text: with the 4 bytes of "a\nbc", columns 1 to 5 pass.
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  check(line >= 1 && line <= lines, "the line is one of the text's");
  check(column >= 1 && column <= text.size() + 1, "the column is inside the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vo::fuzz::as_text(data, size);
  auto value = parse(text);
  if (!value) {
    check_error_place(text, value.error());
    return 0;
  }
  for (Layout layout : {Layout::Compact, Layout::Pretty}) {
    const std::string once = written(*value, layout);
    auto again = parse(once);
    check(again.has_value(), "the writer's text reads back");
    check(same(*value, *again), "a round trip keeps the value");
    check(written(*again, layout) == once, "writing a read-back value gives the same text");
  }
  // nlohmann gets the writer's text, not the input, so this tests the writer against a second
  // parser.
  const std::string compact = written(*value, Layout::Compact);
  const auto parsed = nlohmann::json::parse(compact, nullptr, /*allow_exceptions=*/false);
  check(!parsed.is_discarded(), "nlohmann reads the writer's text");
  // Only success is checked. The converted value can't be compared with same(), because nlohmann
  // sorts an object's keys and keeps one member per key.
  check(from_parsed(parsed).has_value(), "both readers allow the same nesting");
  return 0;
}
