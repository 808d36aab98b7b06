/*
 * Reads parsed JSON values into typed fields and puts values into words for messages. The readers
 * are strict: nothing is converted, so the number 5 is refused where a string is wanted. A refusal
 * is reported through the `ReadSource` with the value's offset, and the output keeps its former
 * content.
 */
#include "settings/record_json.h"

namespace vo::record_json {

std::string describe(const json::Value& value) {
  switch (value.kind) {
    case json::Kind::Null:
      return "null";
    case json::Kind::Boolean:
      return fmt::format("boolean `{}`", value.boolean);
    case json::Kind::Integer:
      return fmt::format("integer `{}`", value.integer);
    case json::Kind::Unsigned:
      // Signed and unsigned are only storage kinds of the parser, so both are worded as integers.
      return fmt::format("integer `{}`", value.unsigned_integer);
    case json::Kind::Float:
      return fmt::format("floating point `{}`", json::number_text(value.floating));
    case json::Kind::String: {
      std::string quoted = "string ";
      json::append_string(quoted, value.text);
      return quoted;
    }
    case json::Kind::Array:
      return "sequence";
    case json::Kind::Object:
      return "map";
  }
  return "null";
}

Status read_value(const json::Value& value, std::string& out, const ReadSource& source) {
  if (value.kind != json::Kind::String) {
    return source.fail(invalid_type(value, "a string"), value.offset);
  }
  out = value.text;
  return ok();
}

Status read_value(const json::Value& value, bool& out, const ReadSource& source) {
  if (value.kind != json::Kind::Boolean) {
    return source.fail(invalid_type(value, "a boolean"), value.offset);
  }
  out = value.boolean;
  return ok();
}

// Null reads as absent.
Status read_value(const json::Value& value, std::optional<std::string>& out,
                  const ReadSource& source) {
  if (value.kind == json::Kind::Null) {
    out.reset();
    return ok();
  }
  std::string text;
  // Read into a local first, so a failure leaves `out` as it was; an empty string is stored as
  // present, unlike null.
  if (auto read = read_value(value, text, source); !read) return read;
  out = std::move(text);
  return ok();
}

}  // namespace vo::record_json
