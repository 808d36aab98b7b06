/*
 * Checks the reader's two ways in: JSON text through parse, and an nlohmann value through
 * from_parsed, both giving the same kind of value tree. Tables cover scalars and exact error
 * messages, and single tests cover member order, offsets and the nesting limit. Offsets count
 * bytes, while the columns in messages count characters from 1. Only text has places, so converted
 * values carry kNoOffset and their errors name no line.
 */
#include "common/json/reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace vo::json {
namespace {

// Rows fill the fields by position, so a float row has to pass false, 0, 0 before its number. A
// field added in the middle would shift the values of the rows.
struct ScalarCase {
  const char* name;
  // Test names show the row name rather than the bytes of the row.
  friend void PrintTo(const ScalarCase& row, std::ostream* out) { *out << row.name; }
  std::string text;
  Kind kind;
  // The value, where the kind has one.
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0.0;
  std::string string = {};
};

class JsonReaderKinds : public testing::TestWithParam<ScalarCase> {};

TEST_P(JsonReaderKinds, ReadsKindAndValue) {
  const ScalarCase& c = GetParam();
  auto value = parse(c.text);
  ASSERT_TRUE(value.has_value()) << value.error();
  // Every value field is compared whatever the kind, so a row also proves that the fields its kind
  // does not use keep their defaults: "400" must leave `integer` at 0 and `text` empty.
  EXPECT_EQ(value->kind, c.kind);
  EXPECT_EQ(value->boolean, c.boolean);
  EXPECT_EQ(value->integer, c.integer);
  EXPECT_EQ(value->unsigned_integer, c.unsigned_integer);
  EXPECT_EQ(value->floating, c.floating);
  // -0.0 == 0.0 holds, so the comparison above cannot tell them apart; the sign bit can.
  EXPECT_EQ(std::signbit(value->floating), std::signbit(c.floating));
  EXPECT_EQ(value->text, c.string);
}

// The edges of the integer kinds. 18446744073709551615 is still Unsigned and one more becomes
// Float; -9223372036854775808 is still Integer and one less becomes Float.
constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();

// A number without fraction or exponent is Unsigned when not negative and Integer when negative,
// except "-0", which has to be Float to keep its sign. A number too small for a double reads as
// zero, not as an error. The UnicodeEscapes row gives its length because the text ends in a NUL: é
// takes 2 bytes, the dash 3, the emoji 4 and the NUL 1, which makes 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderKinds,
    testing::Values(
        ScalarCase{"Null", "null", Kind::Null}, ScalarCase{"True", "true", Kind::Boolean, true},
        ScalarCase{"False", " false ", Kind::Boolean, false},
        ScalarCase{"Zero", "0", Kind::Unsigned},
        ScalarCase{"PlainInteger", "400", Kind::Unsigned, false, 0, 400},
        ScalarCase{"LargestUnsigned", "18446744073709551615", Kind::Unsigned, false, 0, kU64Max},
        ScalarCase{"NegativeInteger", "-1", Kind::Integer, false, -1},
        ScalarCase{"SmallestSigned", "-9223372036854775808", Kind::Integer, false, kI64Min},
        ScalarCase{"FractionIsFloat", "400.0", Kind::Float, false, 0, 0, 400.0},
        ScalarCase{"ExponentIsFloat", "4e2", Kind::Float, false, 0, 0, 400.0},
        ScalarCase{"SignedExponent", "-25E-1", Kind::Float, false, 0, 0, -2.5},
        ScalarCase{"NegativeZeroIsFloat", "-0", Kind::Float, false, 0, 0, -0.0},
        ScalarCase{"TooLargeForU64IsFloat", "18446744073709551616", Kind::Float, false, 0, 0,
                   18446744073709551616.0},
        ScalarCase{"TooSmallForI64IsFloat", "-9223372036854775809", Kind::Float, false, 0, 0,
                   -9223372036854775808.0},
        ScalarCase{"UnderflowReadsZero", "1e-400", Kind::Float},
        ScalarCase{"SmallestSubnormal", "5e-324", Kind::Float, false, 0, 0, 5e-324},
        ScalarCase{"Escapes", R"("\"\\\/\b\f\n\r\t")", Kind::String, false, 0, 0, 0.0,
                   "\"\\/\b\f\n\r\t"},
        ScalarCase{"UnicodeEscapes", R"("\u00e9\u2013\ud83d\ude00\u0000")", Kind::String, false, 0,
                   0, 0.0, std::string("é–😀\0", 10)},
        ScalarCase{"RawUtf8Kept", "\"é – 😀\"", Kind::String, false, 0, 0, 0.0, "é – 😀"},
        ScalarCase{"EmptyString", "\"\"", Kind::String}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  // Test names show the row name rather than the bytes of the row.
  friend void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }
  std::string text;
  std::string error;
};

class JsonReaderErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(JsonReaderErrors, SaysWhatAndWhere) {
  auto value = parse(GetParam().text);
  ASSERT_FALSE(value.has_value());
  // The whole message is compared, so a change of wording or of the reported place fails the row.
  EXPECT_EQ(value.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderErrors,
    testing::Values(
        ErrorCase{"EmptyText", "", "EOF while parsing a value at line 1 column 1"},
        ErrorCase{"OnlySpaces", "  \n ", "EOF while parsing a value at line 2 column 2"},
        ErrorCase{"SecondValue", "{} {}", "trailing characters at line 1 column 4"},
        ErrorCase{"TrailingWordOnLaterLine", "{}\n\n  x", "trailing characters at line 3 column 3"},
        ErrorCase{"ColumnCountsCharacters", "[\"éé\", x]", "expected value at line 1 column 8"},
        ErrorCase{"UnknownWord", "[tru]", "expected value at line 1 column 2"},
        ErrorCase{"TrailingCommaInArray", "[1,]", "trailing comma at line 1 column 4"},
        ErrorCase{"TrailingCommaInObject", "{\"a\":1,\n}", "trailing comma at line 2 column 1"},
        ErrorCase{"MissingComma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        ErrorCase{"MissingMemberComma", "{\"a\":1 \"b\":2}",
                  "expected `,` or `}` at line 1 column 8"},
        ErrorCase{"MissingColon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        ErrorCase{"KeyNotString", "{1:2}", "key must be a string at line 1 column 2"},
        ErrorCase{"UnclosedArray", "[1", "EOF while parsing a list at line 1 column 3"},
        ErrorCase{"UnclosedObject", "{\"a\":1", "EOF while parsing an object at line 1 column 7"},
        ErrorCase{"LeadingZero", "01", "invalid number at line 1 column 2"},
        ErrorCase{"BareMinus", "-", "invalid number at line 1 column 2"},
        ErrorCase{"NoFractionDigits", "1.", "invalid number at line 1 column 3"},
        ErrorCase{"NoExponentDigits", "1e+", "invalid number at line 1 column 4"},
        ErrorCase{"Overflow", "[1e400]", "number out of range at line 1 column 2"},
        ErrorCase{"UnclosedString", "\"abc", "EOF while parsing a string at line 1 column 5"},
        ErrorCase{"RawTabInString", "\"a\tb\"",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                  "column 3"},
        ErrorCase{"UnknownEscape", R"("\x")", "invalid escape at line 1 column 3"},
        ErrorCase{"BadHexEscape", R"("\u12g4")", "invalid escape at line 1 column 6"},
        ErrorCase{"LoneLeadingSurrogate", R"("\ud800x")",
                  "lone leading surrogate in hex escape at line 1 column 2"},
        ErrorCase{"LoneTrailingSurrogate", R"("\udc00")",
                  "unexpected trailing surrogate at line 1 column 2"},
        ErrorCase{"MalformedUtf8", "\"a\xff\"", "invalid UTF-8 at line 1 column 3"},
        ErrorCase{"TooDeep", std::string(129, '[') + std::string(129, ']'),
                  "recursion limit exceeded at line 1 column 129"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonReader, AcceptsNestingUpToTheLimit) {
  EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')).has_value());
}

TEST(JsonReader, KeepsMemberOrderRepeatedKeysAndPlaces) {
  // Written with "b" twice and on three lines, so that merged or sorted keys would show and the
  // offsets have to count across line breaks.
  const std::string text = "{\"b\": 1,\n \"a\": [true, null],\n \"b\": \"x\"}";
  auto value = parse(text);
  ASSERT_TRUE(value.has_value()) << value.error();
  ASSERT_EQ(value->kind, Kind::Object);
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].key, "b");
  EXPECT_EQ(value->members[1].key, "a");
  EXPECT_EQ(value->members[2].key, "b");
  EXPECT_EQ(value->members[2].value.text, "x");

  EXPECT_EQ(value->offset, 0u);
  // end_offset is the place of the closing bracket itself, not one past it.
  EXPECT_EQ(value->end_offset, text.size() - 1);
  // A key's offset is that of its opening quote. Searching for the key with its value skips the
  // first "b", which is followed by 1.
  EXPECT_EQ(value->members[2].key_offset, text.find("\"b\": \"x\""));
  const Value& list = value->members[1].value;
  EXPECT_EQ(list.offset, text.find('['));
  EXPECT_EQ(list.end_offset, text.find(']'));
  EXPECT_EQ(list.elements[1].offset, text.find("null"));
}

TEST(JsonReader, LocatesOffsetsByLineAndCharacter) {
  // By bytes: a is 0, b 1, the line break 2, c 3, é 4 and 5, the next line break 6 and x 7, with a
  // size of 8.
  const std::string text = "ab\ncé\nx";
  EXPECT_EQ(at_location("here", text, 0), "here at line 1 column 1");
  EXPECT_EQ(at_location("here", text, text.find('\n')), "here at line 1 column 3");
  EXPECT_EQ(at_location("here", text, text.find('x')), "here at line 3 column 1");
  // The end of the text is a valid place, one column past x.
  EXPECT_EQ(at_location("here", text, text.size()), "here at line 3 column 2");
  // The search from 3 finds the second line break at byte 6. Before it on its line stand c and é,
  // so the column is 3; counting bytes would give 4.
  EXPECT_EQ(locate(text, text.find('\n', 3)).column, 3u);  // é is one character
}

TEST(JsonReaderFromParsed, KeepsKindsAndAscendingKeyOrder) {
  // nlohmann's default object sorts its keys, so the b, a, d, c written here come out as a, b, c,
  // d, and the order of the source text is already lost before the conversion.
  const auto parsed = nlohmann::json::parse(R"({"b":1,"a":-2,"d":[true,null,"x"],"c":4.0})");
  const Value value = *from_parsed(parsed);
  ASSERT_EQ(value.kind, Kind::Object);
  ASSERT_EQ(value.members.size(), 4u);
  EXPECT_EQ(value.members[0].key, "a");
  EXPECT_EQ(value.members[0].value.kind, Kind::Integer);
  EXPECT_EQ(value.members[0].value.integer, -2);
  EXPECT_EQ(value.members[1].value.kind, Kind::Unsigned);
  EXPECT_EQ(value.members[2].key, "c");
  EXPECT_EQ(value.members[2].value.kind, Kind::Float);
  const Value& list = value.members[3].value;
  ASSERT_EQ(list.elements.size(), 3u);
  EXPECT_EQ(list.elements[0].kind, Kind::Boolean);
  EXPECT_EQ(list.elements[1].kind, Kind::Null);
  EXPECT_EQ(list.elements[2].text, "x");
  EXPECT_EQ(value.offset, kNoOffset);
  EXPECT_EQ(value.members[0].key_offset, kNoOffset);
}

TEST(JsonReaderFromParsed, NonNegativeSignedIntegersAreUnsigned) {
  // A value built in code holds a signed integer even when it is not negative.
  const Value value = *from_parsed(nlohmann::json(std::int64_t{7}));
  EXPECT_EQ(value.kind, Kind::Unsigned);
  EXPECT_EQ(value.unsigned_integer, 7u);
}

// Adds exactly one level. The inner value is moved, since copying it would walk the whole nest
// again for each level added.
nlohmann::json wrap_in_array(nlohmann::json inner) {
  nlohmann::json outer = nlohmann::json::array();
  outer.push_back(std::move(inner));
  return outer;
}

// Both paths stop at the same depth: 128 nested arrays read, 129 are refused.
TEST(JsonReaderDepth, TextAndParsedValuesShareTheLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  for (const auto& [depth, accepted] : {std::pair{128, true}, std::pair{129, false}}) {
    SCOPED_TRACE(depth);
    auto from_text = parse(nested(depth));
    EXPECT_EQ(from_text.has_value(), accepted);
    if (!accepted) {
      // Only the start is compared, as the text path adds the line and column; the converted value
      // below has no text, so its message is compared whole.
      EXPECT_TRUE(from_text.error().starts_with("recursion limit exceeded"));
    }

    // The innermost array is the first level, so the loop starts at 1 and wraps depth - 1 times:
    // 127 wraps make 128 levels.
    nlohmann::json parsed = nlohmann::json::array();
    for (int i = 1; i < depth; ++i) parsed = wrap_in_array(std::move(parsed));
    auto converted = from_parsed(parsed);
    EXPECT_EQ(converted.has_value(), accepted);
    if (!accepted) {
      EXPECT_EQ(converted.error(), "recursion limit exceeded");
    }
  }
}

// 40 kB of brackets reached through the settings command's path fail instead of crashing.
TEST(JsonReaderDepth, DeepSettingsArgumentIsRefused) {
  nlohmann::json parsed = nlohmann::json::array();
  // 20000 wraps around the first array make 20001 levels, which as text would be 40002 brackets.
  for (int i = 0; i < 20000; ++i) parsed = wrap_in_array(std::move(parsed));
  auto converted = from_parsed(parsed);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), "recursion limit exceeded");
}

}  // namespace
}  // namespace vo::json
