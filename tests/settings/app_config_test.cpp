/*
 * Pins two properties of the settings records: changing a clone leaves its source as it was, and a
 * vocabulary entry made at a given moment carries that moment as whole milliseconds since 1970.
 * The moment is passed in as an argument, so the expected numbers are exact.
 */
#include "settings/app_config.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(AppConfigTest, CloneIsIndependentDownToOneMisspelling) {
  AppConfig original;
  original.vocab.push_back(VocabEntry{"Kubernetes", {"cube and eighties"}, 5});
  original.onboardingCompletedAt = "2026-01-01T00:00:00+00:00";

  AppConfig copy = original.clone();
  copy.vocab[0].misspellings[0] = "changed";
  copy.onboardingCompletedAt.reset();

  EXPECT_EQ(original.vocab[0].misspellings[0], "cube and eighties");
  EXPECT_TRUE(original.onboardingCompletedAt.has_value());
}

TEST(VocabEntryTest, MakeKeepsTheTermAndStampsMilliseconds) {
  struct Case {
    const char* name;
    system_clock::time_point now;
    std::int64_t addedAt;
  };
  // In the first case 1'700'000'000'123'987 microseconds lose their last 987, giving
  // 1'700'000'000'123; rounding would have given 124 at the end. A moment 5000 ms before the epoch
  // gives 0, not -5000.
  const Case cases[] = {
      {"after the epoch, truncated",
       system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'987)),
       1'700'000'000'123},
      {"at the epoch", system_clock::time_point{}, 0},
      {"before 1970", system_clock::time_point(milliseconds(-5000)), 0},
  };
  for (const auto& c : cases) {
    VocabEntry entry = VocabEntry::make("  Next.js ", {"next js"}, c.now);
    EXPECT_EQ(entry.term, "  Next.js ") << c.name;
    EXPECT_EQ(entry.misspellings, std::vector<std::string>{"next js"}) << c.name;
    EXPECT_EQ(entry.addedAt, c.addedAt) << c.name;
  }
}

}  // namespace
}  // namespace vo
