#pragma once
// Reading and writing records with a fixed field list, driven by one table per record. A record
// type opts in by specialising `RecordFields` with its name ("struct Hotkeys") and its fields in
// declaration order; the one reader below then serves it in both JSON forms:
//
// - object form: members are taken in the order they come; a key is compared byte for byte with
//   the table and skipped when it matches none; a key read twice fails with "duplicate field `k`";
//   after the last member the first missing required field fails with "missing field `k`";
// - array form: element n is field n; an array that ends before a field without a default fails
//   with "invalid length n, expected struct X with N elements"; more elements than fields fail
//   with the reader's trailing-characters error (text) or "invalid length n, expected fewer
//   elements in array" (already parsed value);
// - a value of the wrong JSON kind fails with "invalid type: {found}, expected {what}", an integer
//   outside its field's range with "invalid value: integer `n`, expected u16" and the like.
//
// Fields not read keep the value of a default-constructed record. The first failure ends the read.
// Values read from a text carry their place, and every message then ends " at line L column C".

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"

namespace vo::record_json {

enum class Presence {
  Defaulted,  // may be missing: keeps the default
  Required,   // missing fails with "missing field `k`"
  Omittable,  // optional: may be missing or null, and is left out when written absent; it still
              // holds its place in the array form, so an array must reach it
};

// Where the value being read came from: the text it was parsed from, or none for a value that was
// already parsed (the command-argument form).
struct ReadSource {
  std::optional<std::string_view> text;

  std::unexpected<std::string> fail(std::string message, std::size_t offset) const {
    if (!text || offset == json::kNoOffset) return std::unexpected(std::move(message));
    return std::unexpected(json::at_location(message, *text, offset));
  }
};

template <typename Record>
struct FieldRule {
  std::string_view key;
  Presence presence;
  Status (*read)(const json::Value& value, Record& record, const ReadSource& source);
  void (*write)(json::Writer& writer, const FieldRule& rule, const Record& record);
};

// Specialise with `static constexpr std::string_view name` and `static constexpr FieldRule<R>
// fields[]`.
template <typename Record>
struct RecordFields;

template <typename T>
concept TableRecord = requires {
  { RecordFields<T>::name } -> std::convertible_to<std::string_view>;
  RecordFields<T>::fields;
};

// Integers other than switches.
template <typename T>
concept IntegerField = std::integral<T> && !std::same_as<T, bool>;

// The message templates.
std::string describe(const json::Value& value);
inline std::string invalid_type(const json::Value& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}
inline std::string invalid_value(const json::Value& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}
inline std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
inline std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}
inline std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

// Readers of one value by the kind of the field it goes into. All are declared before any is
// defined, so that the templates find each other and the ones for standard types.
Status read_value(const json::Value& value, std::string& out, const ReadSource& source);
Status read_value(const json::Value& value, bool& out, const ReadSource& source);
Status read_value(const json::Value& value, std::optional<std::string>& out,
                  const ReadSource& source);
template <IntegerField Integer>
Status read_value(const json::Value& value, Integer& out, const ReadSource& source);
template <typename Element>
Status read_value(const json::Value& value, std::vector<Element>& out, const ReadSource& source);
template <TableRecord Record>
Status read_value(const json::Value& value, Record& out, const ReadSource& source);

template <TableRecord Record>
Result<Record> read_record(const json::Value& value, const ReadSource& source);

// Writers of one value by kind.
inline void write_value(json::Writer& writer, const std::string& text) {
  writer.string(text);
}
inline void write_value(json::Writer& writer, bool value) {
  writer.boolean(value);
}
inline void write_value(json::Writer& writer, double value) {
  writer.number(value);
}
template <IntegerField Integer>
void write_value(json::Writer& writer, Integer value) {
  if constexpr (std::is_signed_v<Integer>) {
    writer.integer(value);
  } else {
    writer.unsigned_integer(value);
  }
}
template <typename T>
void write_value(json::Writer& writer, const std::optional<T>& value);
template <typename Element>
void write_value(json::Writer& writer, const std::vector<Element>& values);
template <TableRecord Record>
void write_value(json::Writer& writer, const Record& record);

// One member: its key, then its value.
template <typename T>
void write_member(json::Writer& writer, std::string_view key, const T& value) {
  writer.key(key);
  write_value(writer, value);
}

// --- building tables ---

template <typename MemberPointer>
struct MemberOf;
template <typename Record, typename T>
struct MemberOf<T Record::*> {
  using RecordType = Record;
  using Type = T;
};

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// The rule of the field `Member` (a pointer to a data member) under `key`. Omittable is meant
// for std::optional members.
template <auto Member>
constexpr auto field(std::string_view key, Presence presence = Presence::Defaulted) {
  using Record = typename MemberOf<decltype(Member)>::RecordType;
  using Type = typename MemberOf<decltype(Member)>::Type;
  return FieldRule<Record>{
      key, presence,
      [](const json::Value& value, Record& record, const ReadSource& source) {
        return read_value(value, record.*Member, source);
      },
      [](json::Writer& writer, const FieldRule<Record>& rule, const Record& record) {
        if constexpr (kIsOptional<Type>) {
          if (rule.presence == Presence::Omittable && !(record.*Member)) return;
        }
        write_member(writer, rule.key, record.*Member);
      }};
}

// --- definitions ---

template <IntegerField Integer>
Status read_value(const json::Value& value, Integer& out, const ReadSource& source) {
  // "u64", "u16", "i64", ...
  const std::string expected =
      fmt::format("{}{}", std::is_signed_v<Integer> ? 'i' : 'u',
                  std::numeric_limits<Integer>::digits + (std::is_signed_v<Integer> ? 1 : 0));
  bool in_range = false;
  if (value.kind == json::Kind::Unsigned) {
    in_range = std::in_range<Integer>(value.unsigned_integer);
    if (in_range) out = static_cast<Integer>(value.unsigned_integer);
  } else if (value.kind == json::Kind::Integer) {
    in_range = std::in_range<Integer>(value.integer);
    if (in_range) out = static_cast<Integer>(value.integer);
  } else {
    return source.fail(invalid_type(value, expected), value.offset);
  }
  if (!in_range) return source.fail(invalid_value(value, expected), value.offset);
  return ok();
}

template <typename Element>
Status read_value(const json::Value& value, std::vector<Element>& out, const ReadSource& source) {
  if (value.kind != json::Kind::Array) {
    return source.fail(invalid_type(value, "a sequence"), value.offset);
  }
  std::vector<Element> elements(value.elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (auto read = read_value(value.elements[i], elements[i], source); !read) return read;
  }
  out = std::move(elements);
  return ok();
}

template <TableRecord Record>
Status read_value(const json::Value& value, Record& out, const ReadSource& source) {
  auto record = read_record<Record>(value, source);
  if (!record) return std::unexpected(std::move(record.error()));
  out = std::move(*record);
  return ok();
}

template <TableRecord Record>
Result<Record> read_record(const json::Value& value, const ReadSource& source) {
  constexpr std::string_view name = RecordFields<Record>::name;
  const std::span<const FieldRule<Record>> fields = RecordFields<Record>::fields;
  Record record{};

  if (value.kind == json::Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (const json::Member& member : value.members) {
      std::size_t index = 0;
      while (index < fields.size() && fields[index].key != member.key) ++index;
      if (index == fields.size()) continue;  // not a field of this record
      if (seen[index]) return source.fail(duplicate_field(member.key), member.key_offset);
      seen[index] = true;
      if (auto read = fields[index].read(member.value, record, source); !read) {
        return std::unexpected(std::move(read.error()));
      }
    }
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if (!seen[index] && fields[index].presence == Presence::Required) {
        return source.fail(missing_field(fields[index].key), value.end_offset);
      }
    }
    return record;
  }

  if (value.kind == json::Kind::Array) {
    const std::size_t length = value.elements.size();
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if (index < length) {
        if (auto read = fields[index].read(value.elements[index], record, source); !read) {
          return std::unexpected(std::move(read.error()));
        }
      } else if (fields[index].presence != Presence::Defaulted) {
        return source.fail(
            invalid_length(length, fmt::format("{} with {} elements", name, fields.size())),
            value.end_offset);
      }
    }
    if (length > fields.size()) {
      if (source.text) {
        return source.fail(std::string(json::kTrailingCharacters),
                           value.elements[fields.size()].offset);
      }
      return source.fail(invalid_length(length, "fewer elements in array"), value.offset);
    }
    return record;
  }

  return source.fail(invalid_type(value, name), value.offset);
}

template <typename T>
void write_value(json::Writer& writer, const std::optional<T>& value) {
  if (value) {
    write_value(writer, *value);
  } else {
    writer.null();
  }
}

template <typename Element>
void write_value(json::Writer& writer, const std::vector<Element>& values) {
  writer.begin_array();
  for (const Element& value : values) write_value(writer, value);
  writer.end_array();
}

template <TableRecord Record>
void write_value(json::Writer& writer, const Record& record) {
  writer.begin_object();
  for (const FieldRule<Record>& rule : RecordFields<Record>::fields) {
    rule.write(writer, rule, record);
  }
  writer.end_object();
}

}  // namespace vo::record_json
