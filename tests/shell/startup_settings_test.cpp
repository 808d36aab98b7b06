#include "shell/startup_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/fake_environment.h"
#include "support/fake_known_folders.h"
#include "support/scripted_secret_store.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// A keyring that takes its time over every read, as one that was never set up does.
class SlowSecretStore : public test::ScriptedSecretStore {
 public:
  explicit SlowSecretStore(std::chrono::milliseconds delay) : delay_(delay) {}
  SecretResult<std::optional<std::string>> get(std::string_view service,
                                               std::string_view user) override {
    std::this_thread::sleep_for(delay_);
    return ScriptedSecretStore::get(service, user);
  }

 private:
  std::chrono::milliseconds delay_;
};

TEST(LoadConfigAtStart, SaysOnceThatItWaitsForASlowKeyringAndNothingForAQuickOne) {
  // The quick load gets a notice time far beyond any load (settings are written and synced to
  // disk, which a loaded machine can make take a while); the slow one a keyring that sleeps well
  // past its notice time.
  struct Case {
    const char* name;
    std::chrono::milliseconds keyring_delay;
    std::chrono::milliseconds notice_after;
    std::size_t lines;
  };
  const Case cases[] = {
      {"quick keyring", 0ms, 20s, 0},
      {"keyring slower than the notice", 700ms, 200ms, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    test::FakeEnvironment environment{{"OPENAI_API_KEY", "sk-env"}};
    test::FakeKnownFolders folders{temp.path()};
    SlowSecretStore secrets(c.keyring_delay);
    SettingsFile settings(environment, folders, secrets);

    testing::internal::CaptureStdout();
    const AppConfig config = load_config_at_start(settings, c.notice_after);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(config.apiKey, "sk-env");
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
