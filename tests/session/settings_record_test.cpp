// The settings record's announcements (which calls change it, the order of concurrent changes)
// and the application state's dictation dictionary following them.

#include "session/settings_record.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session_fixture.h"
#include "support/common_terms_pack.h"

namespace vo {
namespace {

using test::eventually;

// What one observer was told.
struct Told {
  std::mutex lock;
  int calls = 0;
  std::string language;

  SettingsRecord::Observer observer() {
    return [this](const AppConfig& record) {
      std::lock_guard guard(lock);
      ++calls;
      language = record.language;
    };
  }
  int count() {
    std::lock_guard guard(lock);
    return calls;
  }
};

TEST(SettingsRecordTest, EveryChangeIsToldAndALookIsNot) {
  AppConfig start;
  start.language = "en";
  SettingsRecord record(start);
  Told told;
  record.observe(told.observer());
  EXPECT_EQ(told.count(), 1);  // the record as it is when observed
  EXPECT_EQ(told.language, "en");

  record.with([](AppConfig& current) { current.language = "fr"; });
  EXPECT_EQ(told.count(), 2);
  EXPECT_EQ(told.language, "fr");
  EXPECT_EQ(record.with([](AppConfig& current) { return current.language = "es"; }), "es");
  EXPECT_EQ(told.count(), 3);
  start.language = "pt";
  record.set(start);
  EXPECT_EQ(told.count(), 4);
  start.language = "de";
  EXPECT_EQ(record.exchange(start).language, "pt");
  EXPECT_EQ(told.count(), 5);
  EXPECT_EQ(told.language, "de");

  // Looks change nothing and tell nothing.
  EXPECT_EQ(record.with([](const AppConfig& current) { return current.language; }), "de");
  EXPECT_EQ(std::as_const(record).with([](const AppConfig& c) { return c.language; }), "de");
  EXPECT_EQ(record.get().language, "de");
  EXPECT_EQ(told.count(), 5);
}

// Writers on several threads: whatever order their announcements run in, the last one an
// observer gets holds the record as the last change left it.
TEST(SettingsRecordTest, TheLastAnnouncementHoldsTheLatestRecord) {
  SettingsRecord record(AppConfig{});
  Told told;
  record.observe(told.observer());
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 8; ++writer) {
    writers.emplace_back([&record, writer] {
      for (int change = 0; change < 200; ++change) {
        record.with([&](AppConfig& current) {
          current.language = std::to_string(writer) + "-" + std::to_string(change);
        });
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(told.count(), 1 + 8 * 200);
  EXPECT_EQ(told.language, record.get().language);
}

// The application's dictation dictionary follows the saved language and vocabulary, holding
// one dictionary at most, and none once the vocabulary needs none.
TEST(AppStateDictionaryTest, FollowsTheSettingsAndReleasesWhatTheyNoLongerNeed) {
  test::SessionFixture f;
  DictationDictionary& dictionary = *f.state->dictation_dictionary;
  const auto languages_loaded = [&] {
    std::vector<std::string> languages;
    for (const auto& load : f.dictionary_loads->loads()) languages.push_back(load.language);
    return languages;
  };
  // Without a vocabulary no language needs its dictionary: English is the first one loaded.
  f.state->config.with([](AppConfig& config) { config.language = "de"; });

  f.state->config.with([](AppConfig& config) {
    config.language = "en-GB";
    config.vocab = test::common_terms_pack();
  });
  ASSERT_TRUE(f.dictionary_ready_for("en"));
  f.state->config.with([](AppConfig& config) { config.language = "fr"; });
  ASSERT_TRUE(f.dictionary_ready_for("fr"));
  EXPECT_EQ(languages_loaded(), (std::vector<std::string>{"en", "fr"}));
  EXPECT_TRUE(f.dictionary_loads->released_all_but(dictionary.ready("fr")));

  f.state->config.with([](AppConfig& config) { config.vocab.clear(); });
  EXPECT_TRUE(eventually([&] { return f.dictionary_loads->released_all_but(nullptr); }));
  f.state->config.with([](AppConfig& config) { config.language = "es"; });
  // The worker loads in turn: once German is ready, nothing else came before it.
  f.state->config.with([](AppConfig& config) {
    config.language = "de";
    config.vocab = test::common_terms_pack();
  });
  ASSERT_TRUE(f.dictionary_ready_for("de"));
  EXPECT_EQ(languages_loaded(), (std::vector<std::string>{"en", "fr", "de"}));
}

}  // namespace
}  // namespace vo
