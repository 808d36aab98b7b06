/*
 * Checks the text the JSON writer produces. One fixed series of calls is written in both layouts,
 * and escapes and numbers have tables of their own, run through append_string and number_text.
 * Each number in the table is also read back with the reader, so the two sides have to agree on
 * kind, value and sign. Inside an object a key comes before each value, and every begin needs its
 * end.
 */
#include "common/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "common/json/reader.h"

namespace vo::json {
namespace {

// {"a":[1,-2,{"b":null}],"c":"x","d":[],"e":{},"f":true}
std::string write_sample(Layout layout) {
  // No call here asks for a comma, line break or indent; the writer places them itself from the
  // order of the calls and the layout.
  Writer writer(layout);
  writer.begin_object();
  writer.key("a");
  writer.begin_array();
  writer.unsigned_integer(1);
  writer.integer(-2);
  writer.begin_object();
  writer.key("b");
  writer.null();
  writer.end_object();
  writer.end_array();
  writer.key("c");
  writer.string("x");
  writer.key("d");
  // Nothing is written between begin and end, here and for "e", to show that the pretty layout
  // keeps empty containers as [] and {} on one line.
  writer.begin_array();
  writer.end_array();
  writer.key("e");
  writer.begin_object();
  writer.end_object();
  writer.key("f");
  writer.boolean(true);
  writer.end_object();
  return writer.take();
}

TEST(JsonWriter, CompactHasNoSpaceOrLineBreak) {
  EXPECT_EQ(write_sample(Layout::Compact),
            R"({"a":[1,-2,{"b":null}],"c":"x","d":[],"e":{},"f":true})");
}

TEST(JsonWriter, PrettyPutsEachEntryOnItsOwnIndentedLine) {
  // Each level indents by two spaces, and no line break follows the last brace.
  EXPECT_EQ(write_sample(Layout::Pretty),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    -2,\n"
            "    {\n"
            "      \"b\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": \"x\",\n"
            "  \"d\": [],\n"
            "  \"e\": {},\n"
            "  \"f\": true\n"
            "}");
}

TEST(JsonWriter, TopLevelScalarsAndIntegerLimits) {
  Writer writer;
  // The smallest value has no positive counterpart in 64 bits, so writing a minus sign and then
  // the negated number would overflow.
  writer.integer(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(writer.text(), "-9223372036854775808");
  Writer unsigned_writer;
  unsigned_writer.unsigned_integer(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(unsigned_writer.text(), "18446744073709551615");
}

struct EscapeCase {
  const char* name;
  // Test names show the row name rather than the bytes of the row.
  friend void PrintTo(const EscapeCase& row, std::ostream* out) { *out << row.name; }
  std::string text;
  std::string written;
};

class JsonWriterEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonWriterEscapes, EscapesOnlyWhatMustBe) {
  std::string out;
  // The surrounding quotes come from append_string too, so the expected texts include them.
  append_string(out, GetParam().text);
  EXPECT_EQ(out, GetParam().written);
}

// The explicit length 3 keeps the NUL in the control row. Malformed bytes are replaced one by one:
// \xff can't occur in UTF-8 and \xc3 lacks its second byte, so the row expects two replacement
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterEscapes,
    testing::Values(EscapeCase{"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
                    EscapeCase{"NamedControls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
                    EscapeCase{"OtherControlsLowercaseHex", std::string("\x01\x1f\0", 3),
                               R"("\u0001\u001f\u0000")"},
                    EscapeCase{"SlashAndDeleteUnchanged", "/\x7f", "\"/\x7f\""},
                    EscapeCase{"NonAsciiUnchanged", "é – 😀", "\"é – 😀\""},
                    EscapeCase{"MalformedBytesBecomeReplacement", "a\xff\xc3", "\"a\uFFFD\uFFFD\""},
                    EscapeCase{"RealReplacementCharacterKept", "\uFFFD", "\"\uFFFD\""}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
  const char* name;
  // Test names show the row name rather than the bytes of the row.
  friend void PrintTo(const NumberCase& row, std::ostream* out) { *out << row.name; }
  double value;
  std::string written;
};

class JsonWriterNumbers : public testing::TestWithParam<NumberCase> {};

// The ".0" on whole numbers matters: "400" would read back as Unsigned, "400.0" reads back as
// Float.
TEST_P(JsonWriterNumbers, ShortestFormWithFractionOrExponent) {
  EXPECT_EQ(number_text(GetParam().value), GetParam().written);
}

TEST_P(JsonWriterNumbers, ReadsBackExactly) {
  const double value = GetParam().value;
  auto read = parse(number_text(value));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->kind, Kind::Float);
  // Exact equality is meant: the text needs enough digits to give the same double again.
  EXPECT_EQ(read->floating, value);
  EXPECT_EQ(std::signbit(read->floating), std::signbit(value));
}

// The rows sit on both sides of the change of notation: 1e-5 and 1e15 are written out in full,
// while 2.5e-6 and 1e16 take an exponent. 0.1 + 0.2 needs all 17 digits, since "0.3" would read
// back as a different double.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterNumbers,
    testing::Values(NumberCase{"Zero", 0.0, "0.0"}, NumberCase{"NegativeZero", -0.0, "-0.0"},
                    NumberCase{"Whole", 400.0, "400.0"}, NumberCase{"Tenth", 0.1, "0.1"},
                    NumberCase{"NotQuiteThreeTenths", 0.1 + 0.2, "0.30000000000000004"},
                    NumberCase{"Negative", -12.5, "-12.5"},
                    NumberCase{"SmallPlain", 0.000012345, "0.000012345"},
                    NumberCase{"SmallestPlain", 1e-5, "0.00001"},
                    NumberCase{"SmallExponent", 2.5e-6, "2.5e-6"},
                    NumberCase{"LargestPlain", 1e15, "1000000000000000.0"},
                    NumberCase{"LargeExponent", 1e16, "1e16"},
                    NumberCase{"DigitsWithExponent", 1.5e300, "1.5e300"},
                    NumberCase{"Largest", std::numeric_limits<double>::max(),
                               "1.7976931348623157e308"},
                    NumberCase{"Subnormal", 5e-324, "5e-324"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonWriter, NonFiniteNumbersAreNull) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  Writer writer;
  writer.begin_array();
  // JSON has no form for NaN or the infinities, so they become null and the array stays valid; the
  // 0.0 at the end shows that finite numbers are still written as numbers.
  for (const double value : {std::nan(""), kInfinity, -kInfinity, 0.0}) writer.number(value);
  writer.end_array();
  EXPECT_EQ(writer.text(), "[null,null,null,0.0]");
}

}  // namespace
}  // namespace vo::json
