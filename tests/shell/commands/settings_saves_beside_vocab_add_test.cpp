// Settings saves from the page beside vocabulary added elsewhere, through the real command handler
// and the real settings file (config.json in a temporary data folder): a save names the record it
// was read as, and keeps what others added since, while what the page removed stays removed; and
// half a minute of saves beside an MCP client adding terms over the loopback bridge loses none of
// the terms the client was told were stored.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.h"
#include "bridge/bridge_services.h"
#include "bridge/mcp/mcp_tools.h"
#include "bridge/raw_http.h"
#include "bridge/server/bridge_http_server.h"
#include "settings/settings_file.h"
#include "settings/settings_json.h"
#include "shell/commands/command_fixture.h"
#include "support/fake_environment.h"
#include "support/fake_known_folders.h"
#include "support/file_text.h"
#include "support/loopback_port.h"
#include "support/scripted_secret_store.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr char kToken[] = "vo_0123456789abcdef0123456789abcdef";

// The command fixture with the real settings file as the writer of every settings change: the
// page's commands, learned vocabulary and the bridge's MCP tools.
struct RealSettingsFixture : test::CommandFixture {
  RealSettingsFixture() {
    context.write_config = [this](const AppConfig& config) { return file.write_config(config); };
    set_bridge_services(BridgeServices{context.write_config, [this] { return data_folder; }, {}});
    state->bridge_hub->attach_app(std::make_shared<ApplicationHandle>(app));
  }
  ~RealSettingsFixture() {
    state->config.with([](AppConfig& config) { config.bridge.enabled = false; });
    apply_bridge_settings(state->bridge_hub);
    EXPECT_TRUE(test::eventually([] { return live_bridge_servers() == 0; }));
    set_bridge_services({});
    state->bridge_hub->attach_app(nullptr);
  }

  // The record as config.json holds it.
  AppConfig stored() const {
    auto record = read_settings_json(test::read_file(data_folder / kConfigFileName));
    EXPECT_TRUE(record) << record.error();
    return record.value_or(AppConfig{});
  }
  AppConfig get_config() {
    auto answer = call("get_config", "null");
    EXPECT_TRUE(answer && *answer);
    auto record = read_settings_json(answer && *answer ? **answer : "{}");
    return record.value_or(AppConfig{});
  }
  // A save as the page sends it: its copy, and the record that copy was read as.
  Result<std::string> save(const AppConfig& page, const AppConfig& read) {
    const std::string args = R"({"cfg":)" + serialize_app_config(page) + R"(,"base":)" +
                             serialize_app_config(read) + "}";
    auto answer = call("save_config", args);
    if (!answer) return fail("<no answer>");
    return *answer;
  }
  Result<std::string> vocab_add(const std::string& term, const std::string& misspelling) {
    return mcp_vocab_add(app, Json{{"term", term}, {"misspellings", {misspelling}}});
  }

  test::FakeEnvironment environment;
  test::FakeKnownFolders folders{data.path() / "roaming"};
  test::ScriptedSecretStore secrets;
  SettingsFile file{environment, folders, secrets};
  std::filesystem::path data_folder = data.path() / "roaming" / "velmora-ondrel";
};

std::vector<std::string> terms_of(const std::vector<VocabEntry>& vocab) {
  std::vector<std::string> terms;
  for (const VocabEntry& entry : vocab) terms.push_back(entry.term);
  return terms;
}

TEST(SettingsSaves, ASaveKeepsWhatWasAddedSinceItsReadAndWhatThePageRemovedStaysRemoved) {
  RealSettingsFixture f;
  AppConfig start;
  start.vocab = {VocabEntry{"Cursor", {}, 1}, VocabEntry{"Zoom", {"zune"}, 2}};
  ASSERT_TRUE(f.save(start, f.get_config()));

  const AppConfig read = f.get_config();  // the page reads the record
  ASSERT_TRUE(f.vocab_add("Kubernetes", "cooper netties"));
  ASSERT_TRUE(f.vocab_add("Zoom", "zoo m"));
  AppConfig page = read;  // and removes Cursor, long after its read
  page.vocab.erase(page.vocab.begin());
  page.soundEffects = !read.soundEffects;
  ASSERT_TRUE(f.save(page, read));

  const std::vector<VocabEntry> expected = {VocabEntry{"Zoom", {"zune", "zoo m"}, 2},
                                            f.state->config.get().vocab.back()};
  EXPECT_EQ(terms_of(f.stored().vocab), (std::vector<std::string>{"Zoom", "Kubernetes"}));
  EXPECT_EQ(f.stored().vocab, expected);
  EXPECT_EQ(f.stored().soundEffects, page.soundEffects);
  EXPECT_EQ(f.state->config.get().vocab, expected);

  // A base that is not a settings record is refused, and nothing changes.
  auto refused = f.call("save_config", R"({"cfg":{},"base":5})");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_EQ(f.stored().vocab, expected);
}

// The page saving as fast as it can, beside an MCP client adding a new term as fast as the bridge
// answers, for 30 s: the page's way (the stored record read, then saved with it as the base) and
// a page that keeps an old read for several saves. Every term the client was told was stored is
// in config.json as soon as it is answered and at the end, with the misspellings the answer named.
TEST(SettingsSaves, HalfAMinuteOfPageSavesBesideVocabAddLosesNoAcknowledgedTerm) {
  RealSettingsFixture f;
  const std::uint16_t port = test::free_loopback_port();
  f.state->config.with([&](AppConfig& config) {
    config.bridge.enabled = true;
    config.bridge.port = port;
    config.bridge.token = kToken;
  });
  apply_bridge_settings(f.state->bridge_hub);

  std::atomic<bool> stop{false};
  std::map<std::string, std::string> acknowledged;  // term → the answer's text
  std::atomic<int> refused{0};
  std::atomic<int> missing_when_answered{0};
  std::thread client([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string term = "Term" + std::to_string(i);
      const Json call = {{"id", i},
                         {"jsonrpc", "2.0"},
                         {"method", "tools/call"},
                         {"params",
                          {{"name", "vocab_add"},
                           {"arguments", {{"term", term}, {"misspellings", {"tirm " + term}}}}}}};
      auto connection = test::RawConnection::open(port);
      if (!connection ||
          !connection->send(test::request_bytes("POST", "/mcp", "127.0.0.1:" + std::to_string(port),
                                                {{"Content-Type", "application/json"},
                                                 {"Authorization", std::string("Bearer ") + kToken},
                                                 {"Connection", "close"}},
                                                call.dump()))) {
        std::this_thread::sleep_for(5ms);  // the server is not up yet
        continue;
      }
      auto reply = connection->read_reply(test::within(20s));
      if (!reply || reply->status != 200) {
        ++refused;
        continue;
      }
      const Json body = Json::parse(reply->body, nullptr, false);
      if (!body.contains("result")) {
        ++refused;
        continue;
      }
      acknowledged[term] = body["result"]["content"][0]["text"].get<std::string>();
      // Once answered, the term is in the file, whatever write comes next.
      const std::string file = test::read_file(f.data_folder / kConfigFileName);
      if (file.find("\"" + term + "\"") == std::string::npos) ++missing_when_answered;
    }
  });

  const auto end = std::chrono::steady_clock::now() + 30s;
  AppConfig read = f.get_config();
  AppConfig page = read;
  int saves = 0;
  for (; std::chrono::steady_clock::now() < end; ++saves) {
    page.soundEffects = !page.soundEffects;
    if (saves % 2 == 0) {
      // As the page does: the stored record read first, the page's own changes on it.
      AppConfig stored = f.get_config();
      AppConfig sent = stored;
      sent.soundEffects = page.soundEffects;
      ASSERT_TRUE(f.save(sent, stored)) << "save " << saves;
    } else {
      ASSERT_TRUE(f.save(page, read)) << "save " << saves;
    }
    // Now and then the page reads the record back; between, its read grows old.
    if (saves % 7 == 0) page = read = f.get_config();
  }
  stop = true;
  client.join();

  ASSERT_GT(acknowledged.size(), 50u) << "the client hardly got through";
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(missing_when_answered.load(), 0) << "config.json went back to an older record";
  const AppConfig stored = f.stored();
  std::map<std::string, std::vector<std::string>> in_file;
  for (const VocabEntry& entry : stored.vocab) in_file[entry.term] = entry.misspellings;
  std::size_t lost = 0;
  for (const auto& [term, answer] : acknowledged) {
    const auto found = in_file.find(term);
    if (found == in_file.end()) {
      ++lost;
      continue;
    }
    EXPECT_EQ(answer, Json({{"added", term}, {"misspellings", found->second}}).dump());
  }
  EXPECT_EQ(lost, 0u) << "of " << acknowledged.size() << " acknowledged terms, beside " << saves
                      << " saves";
  EXPECT_EQ(stored.vocab, f.state->config.get().vocab);
}

}  // namespace
}  // namespace vo
