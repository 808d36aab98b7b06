#include "shell/startup_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/fake_environment.h"
#include "support/fake_known_folders.h"
#include "support/scripted_secret_store.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// A keyring that takes its time over every read and write, as one that was never set up does.
class SlowSecretStore : public test::ScriptedSecretStore {
 public:
  explicit SlowSecretStore(std::chrono::milliseconds delay) : delay_(delay) {}
  SecretResult<std::optional<std::string>> get(std::string_view service,
                                               std::string_view user) override {
    std::this_thread::sleep_for(delay_);
    return ScriptedSecretStore::get(service, user);
  }
  SecretResult<void> set(std::string_view service, std::string_view user,
                         std::string_view secret) override {
    std::this_thread::sleep_for(delay_);
    return ScriptedSecretStore::set(service, user, secret);
  }

 private:
  std::chrono::milliseconds delay_;
};

// A config.json of about `megabytes` MB: a vocabulary of many terms, each of which the reader
// parses and checks.
void write_large_config(const std::filesystem::path& file, int megabytes) {
  std::ofstream out(file);
  out << R"({"model":"whisper-1","vocab":[)";
  const long count = static_cast<long>(megabytes) * 1024 * 1024 / 80;
  for (long i = 0; i < count; ++i) {
    out << (i ? "," : "") << R"({"term":"Vocabulary term number )" << i
        << R"(","misspellings":["misspelt )" << i << R"("],"addedAt":1700000000000})";
  }
  out << "]}";
}

TEST(LoadConfigAtStart, SaysOnceThatItWaitsForASlowKeyringAndNothingForAQuickOne) {
  // The quick loads get a notice time well below what the rest of the load takes on any machine
  // (settings are written and synced to disk, and a large file takes its time to parse) but far
  // beyond a keyring that answers at once; the slow one a keyring that sleeps well past its
  // notice time over each of its two calls (the read, then the store of the environment's key).
  struct Case {
    const char* name;
    std::chrono::milliseconds keyring_delay;
    std::chrono::milliseconds notice_after;
    int config_megabytes;  // 0: no config.json yet
    std::size_t lines;
  };
  const Case cases[] = {
      {"quick keyring", 0ms, 20s, 0, 0},
      {"quick keyring, large config.json", 0ms, 50ms, 6, 0},
      {"keyring slower than the notice", 700ms, 200ms, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    test::FakeEnvironment environment{{"OPENAI_API_KEY", "sk-env"}};
    test::FakeKnownFolders folders{temp.path()};
    SlowSecretStore secrets(c.keyring_delay);
    const auto data = temp.path() / "velmora-ondrel";
    std::filesystem::create_directories(data);
    if (c.config_megabytes > 0) write_large_config(data / "config.json", c.config_megabytes);

    testing::internal::CaptureStdout();
    const auto started = std::chrono::steady_clock::now();
    const AppConfig config = load_config_at_start(environment, folders, secrets, c.notice_after);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(config.apiKey, "sk-env");
    if (c.config_megabytes > 0) {
      EXPECT_GT(config.vocab.size(), 1000u);
      EXPECT_GT(took, c.notice_after) << "the load was too quick to show anything";
    }
    std::size_t lines = 0;
    for (auto at = output.find(kKeyringWaitLine); at != std::string::npos;
         at = output.find(kKeyringWaitLine, at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.lines) << output;
  }
}

}  // namespace
}  // namespace vo
