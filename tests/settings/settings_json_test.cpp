/*
 * Checks JSON reading and writing of the settings record by comparing whole records, whole texts
 * and exact error messages. Reading rows go through check_read, which expects either the default
 * record plus a small change or one error text. One table feeds JSON text, the other an already
 * parsed value, whose errors carry no line and column. The round-trip tests join both halves: what
 * either writer produces must read back equal. A changed field therefore touches the default
 * texts, the array text and every_field_changed together.
 */
#include "settings/settings_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <ostream>
#include <string>

namespace vo {
namespace {

// The default record, as written by each form.
constexpr std::string_view kDefaultCompact =
    R"({"apiKey":"","model":"gpt-4o-mini-transcribe","language":"en","vocabPrompt":"",)"
    R"("vocab":[],"hotkeys":{"pushToTalk":"Ctrl+Win","handsFree":"Ctrl+Win+Space",)"
    R"("pasteLast":"Shift+Alt+Z","cancel":"Escape"},"launchAtLogin":true,"soundEffects":true,)"
    R"("autoPaste":true,"restoreClipboard":true,"minRecordingMs":400,"maxRecordingMs":600000,)"
    R"("keepAudio":true,"audioRetentionDays":2,"fillerCleanup":true,)"
    R"("muteMediaWhileRecording":false,"usageProfile":"balanced","vocabInPrompt":false,)"
    R"("migratedSttVocabPromptOff":true,"migratedToxicVocabPurgeV1":true,"aiPolish":false,)"
    R"("autoLearnVocab":false,"devVocabSeedImported":false,"generalVocabSeedImported":false,)"
    R"("writerVocabSeedImported":false,"chatVocabSeedImported":false,"spokenSymbols":false,)"
    R"("inputDevice":"","bridge":{"enabled":false,"port":47831,"token":""},)"
    R"("cursorIntegration":{"preferExtensionInsert":true,"chatPolishInProgrammer":false,)"
    R"("terminalTrailingNewline":false},"onboardingCompletedAt":null})";

// Indents by two spaces, keeps an empty list as [] on one line and ends at the brace without a
// newline. Comparison is byte for byte, so key order counts too. The vocabulary test also edits a
// copy of this text.
constexpr std::string_view kDefaultPretty = R"({
  "apiKey": "",
  "model": "gpt-4o-mini-transcribe",
  "language": "en",
  "vocabPrompt": "",
  "vocab": [],
  "hotkeys": {
    "pushToTalk": "Ctrl+Win",
    "handsFree": "Ctrl+Win+Space",
    "pasteLast": "Shift+Alt+Z",
    "cancel": "Escape"
  },
  "launchAtLogin": true,
  "soundEffects": true,
  "autoPaste": true,
  "restoreClipboard": true,
  "minRecordingMs": 400,
  "maxRecordingMs": 600000,
  "keepAudio": true,
  "audioRetentionDays": 2,
  "fillerCleanup": true,
  "muteMediaWhileRecording": false,
  "usageProfile": "balanced",
  "vocabInPrompt": false,
  "migratedSttVocabPromptOff": true,
  "migratedToxicVocabPurgeV1": true,
  "aiPolish": false,
  "autoLearnVocab": false,
  "devVocabSeedImported": false,
  "generalVocabSeedImported": false,
  "writerVocabSeedImported": false,
  "chatVocabSeedImported": false,
  "spokenSymbols": false,
  "inputDevice": "",
  "bridge": {
    "enabled": false,
    "port": 47831,
    "token": ""
  },
  "cursorIntegration": {
    "preferExtensionInsert": true,
    "chatPolishInProgrammer": false,
    "terminalTrailingNewline": false
  },
  "onboardingCompletedAt": null
})";

// Every field away from its default, as the 31 elements of the array form.
constexpr std::string_view kEveryFieldArray =
    R"(["sk-key","whisper-1","de","old terms",)"
    R"([{"term":"Kubernetes","misspellings":["cube"],"addedAt":7}],)"
    R"(["A","B","C","D"],false,false,false,false,1,2,false,3,false,true,"writer",true,false,)"
    R"(false,true,true,true,true,true,true,true,"USB Mic",[true,1234,"tok"],)"
    R"([false,true,true],"2024-05-01T10:00:00.000Z"])";

// The record that kEveryFieldArray must read into. A field left out here would keep its default
// and disagree with the array. The array is positional, so inserting a field in the middle shifts
// each value after it; change both together.
AppConfig every_field_changed() {
  AppConfig config;
  config.apiKey = "sk-key";
  config.model = "whisper-1";
  config.language = "de";
  config.vocabPrompt = "old terms";
  config.vocab = {VocabEntry{"Kubernetes", {"cube"}, 7}};
  config.hotkeys = {"A", "B", "C", "D"};
  config.launchAtLogin = false;
  config.soundEffects = false;
  config.autoPaste = false;
  config.restoreClipboard = false;
  // 1 and 2 differ from each other as well as from the defaults 400 and 600000, so swapping the
  // two limits would show.
  config.minRecordingMs = 1;
  config.maxRecordingMs = 2;
  config.keepAudio = false;
  config.audioRetentionDays = 3;
  config.fillerCleanup = false;
  config.muteMediaWhileRecording = true;
  config.usageProfile = "writer";
  config.vocabInPrompt = true;
  config.migratedSttVocabPromptOff = false;
  config.migratedToxicVocabPurgeV1 = false;
  config.aiPolish = true;
  config.autoLearnVocab = true;
  config.devVocabSeedImported = true;
  config.generalVocabSeedImported = true;
  config.writerVocabSeedImported = true;
  config.chatVocabSeedImported = true;
  config.spokenSymbols = true;
  config.inputDevice = "USB Mic";
  config.bridge = {true, 1234, "tok"};
  config.cursorIntegration = {false, true, true};
  config.onboardingCompletedAt = "2024-05-01T10:00:00.000Z";
  return config;
}

// Stays an aggregate so that rows can be brace-initialised in member order. A row giving only name
// and text expects the plain default record.
struct ReadCase {
  const char* name;
  // Test names show the row name rather than the bytes of the row.
  friend void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }
  std::string text;
  // What the read record holds beyond the defaults; unused when `error` is set.
  std::function<void(AppConfig&)> change = [](AppConfig&) {};
  // Empty means the read must succeed, so this member alone picks the branch in check_read.
  // Failing rows pass {} for `change`, which makes an empty std::function that would throw if
  // called; the early return keeps it uncalled.
  std::string error = {};
};

// Serves both the text table and the parsed-value table. The ASSERT macros return from this
// function only, so a calling test must not go on to use the result as if it had passed.
void check_read(const ReadCase& c, const Result<AppConfig>& read) {
  if (!c.error.empty()) {
    ASSERT_FALSE(read.has_value()) << "read a record from " << c.text;
    EXPECT_EQ(read.error(), c.error);
    return;
  }
  ASSERT_TRUE(read.has_value()) << read.error();
  // The expectation is the defaults plus the row's change, compared as a whole record. This also
  // catches a field that moved away from its default without being mentioned in the text.
  AppConfig expected = default_config();
  c.change(expected);
  EXPECT_EQ(*read, expected);
}

class SettingsTextReading : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsTextReading, FollowsTheReadingRules) {
  check_read(GetParam(), read_settings_json(GetParam().text));
}

// Columns count from 1, and the failure decides where they point. A wrong kind or an out-of-range
// number points at the value's first character: in {"bridge":{"port":65536}} that is column 19. A
// repeated key points at its second occurrence, a missing field at the closing brace, and a
// surplus array element at that element. When handsFree and cancel are both missing, only the
// earlier one in field order is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTextReading,
    testing::Values(
        // Defaults.
        ReadCase{"EmptyObjectIsDefault", "{}"}, ReadCase{"EmptyArrayIsDefault", "[]"},
        ReadCase{"OnlyApiKey", R"({"apiKey":"sk-1"})", [](AppConfig& c) { c.apiKey = "sk-1"; }},
        ReadCase{"EmptyUsageProfileStaysEmpty", R"({"usageProfile":""})",
                 [](AppConfig& c) { c.usageProfile = ""; }},
        ReadCase{"MissingMigrationFlagReadsTrue", R"({"migratedSttVocabPromptOff":false})",
                 [](AppConfig& c) { c.migratedSttVocabPromptOff = false; }},
        ReadCase{"ShortArrayKeepsTheRestDefault", R"(["sk-2","whisper-1"])",
                 [](AppConfig& c) {
                   // Elements fill fields from the front, so two elements set apiKey and model
                   // while the other 29 fields keep their defaults.
                   c.apiKey = "sk-2";
                   c.model = "whisper-1";
                 }},
        ReadCase{"EscapedKeyMatchesAfterUnescaping", R"({"api\u004Bey":"k"})",
                 [](AppConfig& c) { c.apiKey = "k"; }},
        // Hotkeys.
        ReadCase{"HotkeysLackingKeys",
                 R"({"hotkeys":{"pushToTalk":"A","pasteLast":"B"}})",
                 {},
                 "missing field `handsFree` at line 1 column 45"},
        ReadCase{"HotkeysArrayOfFour", R"({"hotkeys":["a","b","c","d"]})",
                 [](AppConfig& c) {
                   // Once hotkeys are present there are no per-key defaults, so exactly four
                   // elements are needed. Three fail at the closing bracket, column 24; five fail
                   // at the start of the fifth element, column 29. Leaving hotkeys out altogether
                   // keeps the default set.
                   c.hotkeys = {"a", "b", "c", "d"};
                 }},
        ReadCase{"HotkeysArrayOfThree",
                 R"({"hotkeys":["a","b","c"]})",
                 {},
                 "invalid length 3, expected struct Hotkeys with 4 elements at line 1 column 24"},
        ReadCase{"HotkeysArrayOfFive",
                 R"({"hotkeys":["a","b","c","d","e"]})",
                 {},
                 "trailing characters at line 1 column 29"},
        // Bridge and integer ranges.
        ReadCase{"BridgeEmptyObject", R"({"bridge":{}})"},
        ReadCase{"BridgeArray", R"({"bridge":[true,1,"t"]})",
                 [](AppConfig& c) {
                   // Bridge fields have defaults, so an empty object is accepted where hotkeys
                   // would fail. The port must fit 16 bits: 65535 passes, 65536 does not. The
                   // recording limits are unsigned 64-bit and must be written as plain integers;
                   // 4e2 equals 400 yet is refused as floating point `400.0`.
                   c.bridge = {true, 1, "t"};
                 }},
        ReadCase{"PortZero", R"({"bridge":{"port":0}})", [](AppConfig& c) { c.bridge.port = 0; }},
        ReadCase{"PortLargest", R"({"bridge":{"port":65535}})",
                 [](AppConfig& c) { c.bridge.port = 65535; }},
        ReadCase{"PortTooLarge",
                 R"({"bridge":{"port":65536}})",
                 {},
                 "invalid value: integer `65536`, expected u16 at line 1 column 19"},
        ReadCase{"MinRecordingPlainInteger", R"({"minRecordingMs":250})",
                 [](AppConfig& c) { c.minRecordingMs = 250; }},
        ReadCase{"MaxRecordingLargestU64", R"({"maxRecordingMs":18446744073709551615})",
                 [](AppConfig& c) { c.maxRecordingMs = 18446744073709551615u; }},
        ReadCase{"MinRecordingNegative",
                 R"({"minRecordingMs":-1})",
                 {},
                 "invalid value: integer `-1`, expected u64 at line 1 column 19"},
        ReadCase{"MinRecordingWithFraction",
                 R"({"minRecordingMs":400.0})",
                 {},
                 "invalid type: floating point `400.0`, expected u64 at line 1 column 19"},
        ReadCase{"MinRecordingWithExponent",
                 R"({"minRecordingMs":4e2})",
                 {},
                 "invalid type: floating point `400.0`, expected u64 at line 1 column 19"},
        ReadCase{"AddedAtNegative", R"({"vocab":[{"term":"a","addedAt":-5}]})",
                 [](AppConfig& c) {
                   // addedAt is signed, so -5 is kept while a negative minRecordingMs is refused.
                   // Its upper bound is lower in turn: 9223372036854775808 is one more than a
                   // signed 64-bit integer can hold.
                   c.vocab = {VocabEntry{"a", {}, -5}};
                 }},
        ReadCase{"AddedAtTooLarge",
                 R"({"vocab":[{"term":"a","addedAt":9223372036854775808}]})",
                 {},
                 "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33"},
        // Nulls and kinds.
        ReadCase{"NullText",
                 R"({"model":null})",
                 {},
                 "invalid type: null, expected a string at line 1 column 10"},
        ReadCase{"NullSwitch",
                 R"({"keepAudio":null})",
                 {},
                 "invalid type: null, expected a boolean at line 1 column 14"},
        ReadCase{"NullHotkeys",
                 R"({"hotkeys":null})",
                 {},
                 "invalid type: null, expected struct Hotkeys at line 1 column 12"},
        ReadCase{"NullVocab",
                 R"({"vocab":null})",
                 {},
                 "invalid type: null, expected a sequence at line 1 column 10"},
        ReadCase{"NullOnboardingIsAbsent", R"({"onboardingCompletedAt":null})"},
        ReadCase{"OnboardingText", R"({"onboardingCompletedAt":"2024-01-01T00:00:00Z"})",
                 [](AppConfig& c) { c.onboardingCompletedAt = "2024-01-01T00:00:00Z"; }},
        ReadCase{"OnboardingNumber",
                 R"({"onboardingCompletedAt":5})",
                 {},
                 "invalid type: integer `5`, expected a string at line 1 column 26"},
        ReadCase{"SwitchAsString",
                 R"({"autoPaste":"true"})",
                 {},
                 "invalid type: string \"true\", expected a boolean at line 1 column 14"},
        // Vocabulary.
        ReadCase{"VocabEntryTermOnly", R"({"vocab":[{"term":" Kubernetes "}]})",
                 [](AppConfig& c) {
                   // The spaces around the term survive, so reading does not trim. The omitted
                   // keys read as an empty list and 0; only term is required.
                   c.vocab = {VocabEntry{" Kubernetes ", {}, 0}};
                 }},
        ReadCase{"VocabEntryFull",
                 R"({"vocab":[{"addedAt":9,"misspellings":["a1","a2"],"term":"A"}]})",
                 [](AppConfig& c) {
                   c.vocab = {VocabEntry{"A", {"a1", "a2"}, 9}};
                 }},
        ReadCase{"VocabEntryWithoutTerm",
                 R"({"vocab":[{"misspellings":[]}]})",
                 {},
                 "missing field `term` at line 1 column 29"},
        ReadCase{"VocabEntryOneElementArray", R"({"vocab":[["Kubernetes"]]})",
                 [](AppConfig& c) {
                   // The array form follows the same rule: the first element, the term, is enough.
                   // An empty array fails at its closing bracket, column 12, and a fourth element
                   // fails where it starts, column 21.
                   c.vocab = {VocabEntry{"Kubernetes", {}, 0}};
                 }},
        ReadCase{"VocabEntryEmptyArray",
                 R"({"vocab":[[]]})",
                 {},
                 "invalid length 0, expected struct VocabEntry with 3 elements at line 1 column "
                 "12"},
        ReadCase{"VocabEntryFourElements",
                 R"({"vocab":[["a",[],1,2]]})",
                 {},
                 "trailing characters at line 1 column 21"},
        ReadCase{"VocabElementIsString",
                 R"({"vocab":["x"]})",
                 {},
                 "invalid type: string \"x\", expected struct VocabEntry at line 1 column 11"},
        ReadCase{"VocabIsObject",
                 R"({"vocab":{}})",
                 {},
                 "invalid type: map, expected a sequence at line 1 column 10"},
        ReadCase{"MisspellingNotText",
                 R"({"vocab":[{"term":"a","misspellings":[1]}]})",
                 {},
                 "invalid type: integer `1`, expected a string at line 1 column 39"},
        // Keys.
        ReadCase{"KeyDifferingInCaseIsSkipped", R"({"ApiKey":"x","apikey":"y"})"},
        ReadCase{"UnknownKeysAreSkippedEvenTwice",
                 R"({"extra":[1,{"a":null}],"extra":5,"model":"m"})",
                 [](AppConfig& c) { c.model = "m"; }},
        ReadCase{"DuplicateKeyEvenWithEqualValues",
                 R"({"apiKey":"a","apiKey":"a"})",
                 {},
                 "duplicate field `apiKey` at line 1 column 15"},
        ReadCase{"DuplicateNestedKey",
                 R"({"bridge":{"port":1,"port":1}})",
                 {},
                 "duplicate field `port` at line 1 column 21"},
        ReadCase{"FirstFailureInTextOrder",
                 R"({"model":1,"language":2})",
                 {},
                 "invalid type: integer `1`, expected a string at line 1 column 10"},
        // The text itself.
        ReadCase{"WhitespaceAfterValue", "{}\n \t\r\n"},
        ReadCase{"ByteOrderMarkAccepted", "\xEF\xBB\xBF{\"language\":\"fr\"}",
                 [](AppConfig& c) { c.language = "fr"; }},
        ReadCase{"SecondValue", "{} []", {}, "trailing characters at line 1 column 4"},
        ReadCase{"TopLevelString",
                 R"("x")",
                 {},
                 "invalid type: string \"x\", expected struct AppConfig at line 1 column 1"},
        ReadCase{"TopLevelNull",
                 "null",
                 {},
                 "invalid type: null, expected struct AppConfig at line 1 column 1"},
        ReadCase{"SyntaxErrorInSkippedMember",
                 R"({"extra":[1,,2]})",
                 {},
                 "expected value at line 1 column 13"},
        ReadCase{"PlaceOnALaterLine",
                 "{\n  \"apiKey\": \"k\",\n  \"minRecordingMs\": 400.5\n}",
                 {},
                 "invalid type: floating point `400.5`, expected u64 at line 3 column 21"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsTextReading, ArrayOfAllFieldsFillsEveryField) {
  auto read = read_settings_json(kEveryFieldArray);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, every_field_changed());
}

TEST(SettingsTextReading, ArrayOfMoreThanAllFieldsFails) {
  std::string text(kEveryFieldArray);
  // Slips a 32nd element in front of the closing bracket. The text then ends in 1], so that
  // element is the second to last character and its column, counted from 1, is the new size minus
  // 1.
  text.insert(text.size() - 1, ",1");
  auto read = read_settings_json(text);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(),
            "trailing characters at line 1 column " + std::to_string(text.size() - 1));
}

class SettingsArgumentReading : public testing::TestWithParam<ReadCase> {};

// json::parse throws on malformed input, so rows here must be valid JSON, and syntax errors belong
// in the text table. A parsed object holds each key once, so there is no duplicate-field row
// either.
TEST_P(SettingsArgumentReading, FollowsTheReadingRules) {
  check_read(GetParam(), read_settings_value(nlohmann::json::parse(GetParam().text)));
}

// Two results differ from the text table by more than the missing place. nlohmann::json keeps
// object keys sorted, so language is visited before model and its error comes out first, although
// model stands first in the text. A surplus element is reported by the total length, 5 for the
// hotkeys row, instead of as trailing characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsArgumentReading,
    testing::Values(
        ReadCase{"EmptyObjectIsDefault", "{}"}, ReadCase{"EmptyArrayIsDefault", "[]"},
        ReadCase{"OnlyApiKey", R"({"apiKey":"sk-1"})", [](AppConfig& c) { c.apiKey = "sk-1"; }},
        ReadCase{"TopLevelString",
                 R"("x")",
                 {},
                 "invalid type: string \"x\", expected struct AppConfig"},
        ReadCase{
            "TopLevelInteger", "5", {}, "invalid type: integer `5`, expected struct AppConfig"},
        ReadCase{"KeysInAscendingOrder",
                 R"({"model":1,"language":2})",
                 {},
                 "invalid type: integer `2`, expected a string"},
        ReadCase{"FloatStaysFloat",
                 R"({"minRecordingMs":400.0})",
                 {},
                 "invalid type: floating point `400.0`, expected u64"},
        ReadCase{"HotkeysLackingKeys",
                 R"({"hotkeys":{"cancel":"x"}})",
                 {},
                 "missing field `pushToTalk`"},
        ReadCase{"HotkeysArrayOfFive",
                 R"({"hotkeys":["a","b","c","d","e"]})",
                 {},
                 "invalid length 5, expected fewer elements in array"},
        ReadCase{"VocabEntryEmptyArray",
                 R"({"vocab":[[]]})",
                 {},
                 "invalid length 0, expected struct VocabEntry with 3 elements"},
        ReadCase{"PortTooLarge",
                 R"({"bridge":{"port":70000}})",
                 {},
                 "invalid value: integer `70000`, expected u16"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the 31 elements first to show that they are good, so the later failure can only come from
// the added element.
TEST(SettingsArgumentReading, ArrayOfMoreThanAllFieldsFailsWithItsLength) {
  auto elements = nlohmann::json::parse(kEveryFieldArray);
  EXPECT_EQ(read_settings_sequence(elements).value(), every_field_changed());
  elements.push_back(1);
  auto read = read_settings_sequence(elements);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "invalid length 32, expected fewer elements in array");
}

// read_settings_content takes an object and refuses an array; read_settings_sequence does the
// reverse. The error names the kind received. read_settings_value, used in the rows above, takes
// either.
TEST(SettingsArgumentReading, ContentAndSequenceRefuseTheOtherKind) {
  EXPECT_EQ(read_settings_content(nlohmann::json::array()).error(),
            "invalid type: sequence, expected struct AppConfig");
  EXPECT_EQ(read_settings_sequence(nlohmann::json::object()).error(),
            "invalid type: map, expected struct AppConfig");
  EXPECT_EQ(read_settings_content(nlohmann::json::parse(R"({"language":"fr"})"))->language, "fr");
}

TEST(SettingsWriting, DefaultRecordCompact) {
  EXPECT_EQ(serialize_app_config(default_config()), kDefaultCompact);
}

TEST(SettingsWriting, DefaultRecordPretty) {
  EXPECT_EQ(serialize_app_config_pretty(default_config()), kDefaultPretty);
}

TEST(SettingsWriting, VocabularyInPrettyFormOneMisspellingPerLine) {
  AppConfig config = default_config();
  // One entry with misspellings and one without show both list layouts. The first addedAt needs
  // more than 32 bits and the second is negative.
  config.vocab = {VocabEntry{"Kubernetes", {"cube or net ease", "kubernetis"}, 1700000000000},
                  VocabEntry{"gRPC", {}, -3}};
  // Only the vocab line of the default text is swapped, so the other lines need no second copy. If
  // that line's layout changes, find returns npos and replace throws std::out_of_range, so the
  // test ends with an exception rather than a mismatch.
  std::string expected(kDefaultPretty);
  const std::string_view empty_vocab = "  \"vocab\": [],\n";
  expected.replace(expected.find(empty_vocab), empty_vocab.size(),
                   "  \"vocab\": [\n"
                   "    {\n"
                   "      \"term\": \"Kubernetes\",\n"
                   "      \"misspellings\": [\n"
                   "        \"cube or net ease\",\n"
                   "        \"kubernetis\"\n"
                   "      ],\n"
                   "      \"addedAt\": 1700000000000\n"
                   "    },\n"
                   "    {\n"
                   "      \"term\": \"gRPC\",\n"
                   "      \"misspellings\": [],\n"
                   "      \"addedAt\": -3\n"
                   "    }\n"
                   "  ],\n");
  EXPECT_EQ(serialize_app_config_pretty(config), expected);
}

// Expects the same bytes as the hotkeys member of kDefaultCompact, so the object is written alike
// alone and inside the record.
TEST(SettingsWriting, HotkeysCompact) {
  EXPECT_EQ(serialize_hotkeys(default_hotkeys()),
            R"({"pushToTalk":"Ctrl+Win","handsFree":"Ctrl+Win+Space","pasteLast":"Shift+Alt+Z",)"
            R"("cancel":"Escape"})");
}

TEST(SettingsWriting, TextsEscapeOnlyQuotesBackslashesAndControls) {
  AppConfig config = default_config();
  // The space after \x01 is needed: a hex escape takes in each hex digit that follows, so without
  // it the c, a and f of café would become part of the number.
  config.vocabPrompt = "tab\there \"quoted\" \\ \x01 café – done";
  const std::string compact = serialize_app_config(config);
  EXPECT_NE(compact.find(R"("vocabPrompt":"tab\there \"quoted\" \\ \u0001 café – done")"),
            std::string::npos)
      << compact;
}

// Holds values that are easily damaged between writing and reading: quotes, a backslash, a
// newline, empty texts, a four-byte character and the largest unsigned 64-bit number.
AppConfig tricky_record() {
  AppConfig config = every_field_changed();
  config.apiKey = "sk-\"quoted\"\\\n\x1f";
  config.vocab.push_back(VocabEntry{"naïve café", {"naive cafe", "", "ünïcödé 😀"}, -42});
  config.vocab.push_back(VocabEntry{"", {}, 0});
  config.maxRecordingMs = 18446744073709551615u;
  config.onboardingCompletedAt.reset();
  return config;
}

TEST(SettingsRoundTrip, EitherFormReadsBackEqual) {
  // Each record is read three ways: from compact text, from pretty text, and from compact text
  // parsed by nlohmann::json first. The third way visits keys in sorted order, so it also shows
  // that reading does not depend on the written order.
  for (const AppConfig& config : {default_config(), every_field_changed(), tricky_record()}) {
    auto from_compact = read_settings_json(serialize_app_config(config));
    ASSERT_TRUE(from_compact.has_value()) << from_compact.error();
    EXPECT_EQ(*from_compact, config);

    auto from_pretty = read_settings_json(serialize_app_config_pretty(config));
    ASSERT_TRUE(from_pretty.has_value()) << from_pretty.error();
    EXPECT_EQ(*from_pretty, config);

    auto from_argument = read_settings_value(nlohmann::json::parse(serialize_app_config(config)));
    ASSERT_TRUE(from_argument.has_value()) << from_argument.error();
    EXPECT_EQ(*from_argument, config);
  }
}

// The reader skips unknown keys without storing them and the writer works from the record alone,
// so reading and then writing removes them.
TEST(SettingsRoundTrip, UnknownKeysAreGoneAfterTheNextWrite) {
  auto read = read_settings_json(R"({"legacyOption":true,"apiKey":"k"})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(serialize_app_config_pretty(*read).find("legacyOption"), std::string::npos);
}

}  // namespace
}  // namespace vo
