/*
 * Checks the plain-value rules around a speech transcription request: dropping text that is not
 * real speech, choosing the language code, deciding whether a model is streamed, bounding the
 * wait, shortening text for logs and spotting mostly Arabic output. The functions are called
 * directly with literal inputs, so no audio, network or shared state is involved and the tests can
 * run in any order. The larger tables are parameterized tests whose rows name themselves; the
 * smaller ones loop or assert inline.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "speech/transcribe/stt.h"

namespace vo {
namespace {

struct FilterCase {
  // Becomes the test name suffix, so it must be unique within the table and hold only ASCII
  // letters, digits or underscores, as GoogleTest requires.
  const char* name;
  std::string text;
  std::string prompt;
  std::optional<std::string> accepted;  // the text kept; empty: "No speech detected"
};

class NonSpeechFilterTest : public testing::TestWithParam<FilterCase> {};

// The whole outcome is compared, so a row fails on a wrong verdict, wrong text or wrong reason
// alike.
TEST_P(NonSpeechFilterTest, RejectsOrKeepsTrimmedText) {
  const FilterCase& c = GetParam();
  const TranscriptionOutcome outcome = reject_non_speech(c.text, c.prompt, 2.5);
  // The duration must survive rejection as well as acceptance. Exact equality is fine because 2.5
  // has an exact binary form and is only passed through.
  EXPECT_EQ(outcome.duration_s, 2.5);
  if (c.accepted) {
    EXPECT_EQ(outcome, TranscriptionOutcome::accepted(*c.accepted, 2.5));
  } else {
    EXPECT_EQ(outcome, TranscriptionOutcome::rejected("No speech detected", 2.5));
  }
}

// Two prompt shapes: a full sentence, for text that repeats a stretch of it, and a bare term list,
// for text that reuses its words in another order.
const std::string kSentencePrompt = "The speaker may mention Kestrel, Juniper, Saffron.";
const std::string kTermsPrompt = "Kestrel, Juniper, Saffron";

// Rows come in near pairs that fix each boundary. Up to two final stops are ignored: "thank you.."
// is rejected, but "thank you..." is kept. "Thank you" must be the entire text, so "thank you
// kindly" passes, while "please subscribe" is rejected even inside a longer sentence. For prompts,
// "Saffron Juniper Kestrel" consists wholly of prompt words and is rejected; "Saffron rocks" has
// one of two and is kept.
INSTANTIATE_TEST_SUITE_P(
    Examples, NonSpeechFilterTest,
    testing::Values(
        FilterCase{"Empty", "", "", std::nullopt},
        FilterCase{"OnlyBlanks", " \t\n\u3000", "", std::nullopt},
        FilterCase{"ThankYouWithStop", "Thank you.", "", std::nullopt},
        FilterCase{"ThankYouTwoStops", "thank you..", "", std::nullopt},
        FilterCase{"ThankYouThreeStopsPasses", "thank you...", "", "thank you..."},
        FilterCase{"YouUpperWithStop", "YOU.", "", std::nullopt},
        FilterCase{"TwoStops", "..", "", std::nullopt},
        FilterCase{"ThanksForWatching", "Thanks for watching!", "", std::nullopt},
        FilterCase{"PhraseInsideLongerText", "OK so PLEASE SUBSCRIBE to the channel", "",
                   std::nullopt},
        FilterCase{"PromptRuleReadBack", "Use these exact spellings: Kestrel", "", std::nullopt},
        FilterCase{"SubtitleCredit", "\u5b57\u5e55by Someone", "", std::nullopt},
        FilterCase{"KoreanNewsCredit", "MBC \ub274\uc2a4 \uae40\uc218\uc601", "", std::nullopt},
        FilterCase{"KoreanThanks",
                   "\uc2dc\uccad\ud574 \uc8fc\uc154\uc11c \uac10\uc0ac\ud569\ub2c8\ub2e4", "",
                   std::nullopt},
        FilterCase{"Hi", "Hi", "", "Hi"}, FilterCase{"OkIsSpeech", "ok", "", "ok"},
        FilterCase{"LonePunctuation", "?!", "", std::nullopt},
        FilterCase{"Ellipsis", "...", "", "..."},
        FilterCase{"TrimmedOnAccept", "  Hello there \n", "", "Hello there"},
        FilterCase{"PromptPieceShort", "the speaker may mention kestrel", kSentencePrompt,
                   std::nullopt},
        FilterCase{"WholePrompt", "  the SPEAKER may mention kestrel, juniper, saffron. ",
                   kSentencePrompt, std::nullopt},
        FilterCase{"PromptTermsOnly", "Saffron Juniper Kestrel", kTermsPrompt, std::nullopt},
        FilterCase{"PromptTermsInASentence", "I planted juniper and saffron in the garden today",
                   kTermsPrompt, "I planted juniper and saffron in the garden today"},
        FilterCase{"OneTermOfTwoWords", "Saffron rocks", kTermsPrompt, "Saffron rocks"},
        FilterCase{"BlankPromptChecksNothing", "thank you kindly", "   ", "thank you kindly"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LanguageCase {
  const char* name;
  std::string setting;
  std::string code;
};

class NormalizeLanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(NormalizeLanguageTest, GivesTheCodeThatIsSent) {
  EXPECT_EQ(normalize_language(GetParam().setting), GetParam().code);
}

// Blank, "auto" and "detect" fall back to "en" after trimming and ignoring case; otherwise the
// lower-cased part before the first hyphen or underscore remains, so " DETECT " gives "en" and
// "pt-BR" gives "pt". "-x" has nothing before its hyphen and gives an empty code, not the
// fallback.
INSTANTIATE_TEST_SUITE_P(
    Codes, NormalizeLanguageTest,
    testing::Values(LanguageCase{"Auto", "auto", "en"},
                    LanguageCase{"DetectUpper", " DETECT ", "en"}, LanguageCase{"Empty", "", "en"},
                    LanguageCase{"Blank", " \t", "en"}, LanguageCase{"Underscore", "en_US", "en"},
                    LanguageCase{"Hyphen", "pt-BR", "pt"}, LanguageCase{"Upper", "DE", "de"},
                    LanguageCase{"Padded", "  Fr ", "fr"}, LanguageCase{"LeadingHyphen", "-x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsEnglishTest, OnlyEnOrEnDashRegion) {
  for (const char* yes : {"en", "EN", "eN", "en-us", "EN-GB"}) {
    EXPECT_TRUE(is_english(yes)) << yes;
  }
  // "eng" shows that starting with "en" is not enough, and "en_US" that only a hyphen may
  // introduce the region, unlike in normalize_language.
  for (const char* no : {"", "e", "fr", "eng", "en_", "en_US", "de-en"}) {
    EXPECT_FALSE(is_english(no)) << no;
  }
}

TEST(StreamedModelTest, ModelsWithoutWhisperAreStreamed) {
  EXPECT_TRUE(is_streamed_model("gpt-4o-mini-transcribe"));
  EXPECT_TRUE(is_streamed_model("gpt-4o-transcribe"));
  EXPECT_FALSE(is_streamed_model("whisper-1"));
  // The match ignores case and finds the word in the middle of a name.
  EXPECT_FALSE(is_streamed_model("Distil-WHISPER-large"));
}

TEST(TimeLimitTest, GrowsWithTheAudioBetweenOneAndTenMinutes) {
  struct Case {
    // Absent means the length is unknown, which is different from zero: it gets 120 seconds, where
    // zero gets the minimum of 60.
    std::optional<std::uint64_t> duration_ms;
    std::int64_t seconds;
  };
  // The values fit 60 seconds plus 1.5 for each second of audio past the first ten, rounded up and
  // capped at 600. For 100'000 ms that is 60 + 90 * 1.5 = 195; a single millisecond past ten
  // seconds already gives 61. The largest 64-bit value guards against overflow wrapping round to a
  // short limit.
  const Case cases[] = {
      {std::nullopt, 120}, {0, 60},        {3'000, 60},
      {10'000, 60},        {10'001, 61},   {100'000, 195},
      {370'000, 600},      {400'000, 600}, {std::numeric_limits<std::uint64_t>::max(), 600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transcription_time_limit(c.duration_ms).count(), c.seconds)
        << (c.duration_ms ? std::to_string(*c.duration_ms) : "absent");
  }
}

TEST(TruncateForLogTest, CutsBytesAtACharacterBoundary) {
  const std::string a200(200, 'a');
  // The limit covers only the kept text; the three-byte ellipsis comes on top, so this result is
  // 203 bytes long.
  EXPECT_EQ(truncate_for_log(a200 + "b", 200), a200 + "\u2026");
  EXPECT_EQ(truncate_for_log(a200, 200), a200);
  EXPECT_EQ(truncate_for_log("", 0), "");
  EXPECT_EQ(truncate_for_log("abc", 0), "\u2026");
  // Byte 200 falls inside the two-byte é: the whole character goes.
  const std::string a199(199, 'a');
  EXPECT_EQ(truncate_for_log(a199 + "\u00e9", 200), a199 + "\u2026");
  // A four-byte character cut after its second byte.
  EXPECT_EQ(truncate_for_log("x\U0001F600y", 3), "x\u2026");
}

TEST(LatinRatioTest, FailsWhenHalfTheLettersAreArabic) {
  EXPECT_FALSE(latin_ratio_ok("\u0645\u0631\u062d\u0628\u0627 \u0628\u0643\u0645"));  // مرحبا بكم
  // Exactly half already fails, so the boundary belongs to the failing side.
  EXPECT_FALSE(latin_ratio_ok("ab \u0645\u0631"));                                    // two and two
  EXPECT_TRUE(latin_ratio_ok("abc \u0645"));                                          // one of four
  EXPECT_FALSE(latin_ratio_ok("a \ufb50\ufe8d"));  // presentation forms count as Arabic
  EXPECT_TRUE(latin_ratio_ok(""));
  // With no letters there is no ratio to take, and the text passes.
  EXPECT_TRUE(latin_ratio_ok("123 ?!"));
  // Only Arabic letters count against the text; other non-Latin scripts pass even with no Latin
  // letter present.
  EXPECT_TRUE(latin_ratio_ok("\u041f\u0440\u0438\u0432\u0435\u0442"));  // Cyrillic
  EXPECT_TRUE(latin_ratio_ok("\u4f60\u597d"));                          // Chinese
}

}  // namespace
}  // namespace vo
