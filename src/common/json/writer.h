#pragma once
// The JSON writer for records with a fixed field list: members come out in the order the caller
// writes them. Compact: no space or line break outside strings. Pretty: each member or element on
// a line of its own, indented two spaces per level, "key": value with one space, "[]" and "{}"
// for empty containers, line feeds only, no line break after the last closing bracket.
//
// Strings are written in UTF-8 as they are; only the quotation mark, the reverse solidus and the
// control characters below U+0020 are escaped (\b \t \n \f \r by name, the others as \u00xx).
// Bytes that are not well-formed UTF-8 are written as U+FFFD so the output is always valid JSON.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vo::json {

enum class Layout { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact) : layout_(layout) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the open object; its value follows.
  void key(std::string_view key);

  void string(std::string_view text);
  void boolean(bool value);
  void null();
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void number(double value);  // see `number_text`

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void begin_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();

  Layout layout_;
  std::string out_;
  std::vector<bool> has_entries_;  // one per open array or object
  bool after_key_ = false;
};

// A JSON string: quoted and escaped as above.
void append_string(std::string& out, std::string_view text);
// A JSON document of one string, as above: the payload of an event that carries a text.
std::string string_text(std::string_view text);

// The shortest decimal form that reads back as the same double, always with a fraction or an
// exponent: 0.0, 400.0, 0.1, 1e-7, 1.5e300. Written in plain notation for magnitudes from 1e-5
// up to 1e16. Not finite: "null".
std::string number_text(double value);

}  // namespace vo::json
