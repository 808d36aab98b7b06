#pragma once
// A JSON value as the strict reader found it in a text: numbers keep their kind (a negative
// integer, a non-negative integer, or a number written with a fraction or an exponent), object
// members keep their order and any repeated key, and every value remembers where it stood so that
// a reader of records can say where a wrong value was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vo::json {

enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

// Byte offset into the text a value was read from; values that did not come from a text (an
// already parsed argument) carry kNoOffset.
inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;            // Kind::Integer: always negative
  std::uint64_t unsigned_integer = 0;  // Kind::Unsigned
  double floating = 0.0;               // Kind::Float
  std::string text;                    // Kind::String, unescaped UTF-8
  std::vector<Value> elements;         // Kind::Array
  std::vector<Member> members;         // Kind::Object, in text order, repeated keys kept
  std::size_t offset = kNoOffset;      // first character of the value
  std::size_t end_offset = kNoOffset;  // closing bracket or brace of an array or object
};

struct Member {
  std::string key;
  std::size_t key_offset = kNoOffset;
  Value value;
};

}  // namespace vo::json
