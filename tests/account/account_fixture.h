#pragma once
// The account code on doubles: a private data folder, a scripted keyring, a recording browser
// opener and windows, virtual time, and the fake account service on 127.0.0.1 as the service
// address. Installs its services on construction and the stand-ins again when it ends.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/account.h"
#include "account/pending_challenge.h"
#include "account/token_store.h"
#include "session/session_fixture.h"
#include "settings/data_dir.h"
#include "settings/page_events.h"
#include "settings/settings_file.h"
#include "support/fake_account_service.h"
#include "support/fake_environment.h"
#include "support/fake_known_folders.h"
#include "support/recording_url_opener.h"
#include "support/recording_web_windows.h"
#include "support/scripted_secret_store.h"
#include "support/temp_dir.h"

namespace vo::test {

// Percent-encodes every byte but the unreserved ones, as a form would.
inline std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
    }
  }
  return out;
}

// The callback link the service's page makes for a code and challenge.
inline std::string callback_link(std::string_view code, std::string_view challenge) {
  return "velmora-ondrel://auth/callback?code=" + form_encode(code) +
         "&challenge=" + form_encode(challenge);
}

// The link the fake service's page makes once the user signed in for that challenge.
inline std::string signed_in_link(std::string_view challenge) {
  return callback_link(FakeAccountService::code_for(challenge), challenge);
}

struct AccountFixture {
  TempDir data;
  std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
  std::shared_ptr<FakeKnownFolders> folders = std::make_shared<FakeKnownFolders>();
  std::shared_ptr<ScriptedSecretStore> secrets = std::make_shared<ScriptedSecretStore>();
  std::shared_ptr<RecordingUrlOpener> browser = std::make_shared<RecordingUrlOpener>();
  std::shared_ptr<RecordingWebWindows> windows = std::make_shared<RecordingWebWindows>();
  SessionFixture session;
  FakeAccountService service;
  AccountRequestLimits limits{std::chrono::seconds(5), std::chrono::seconds(10)};

  AccountFixture() {
    environment->set(std::string(kDataDirVariable), data.path().string());
    environment->set(std::string(kAccountApiUrlVariable), service.base_url());
    install();
  }
  ~AccountFixture() { set_account_services({}); }
  AccountFixture(const AccountFixture&) = delete;
  AccountFixture& operator=(const AccountFixture&) = delete;

  // Installs the fixture's services again, e.g. after `secrets` or `limits` changed.
  void install(std::shared_ptr<SecretStore> store = nullptr) {
    set_account_services(AccountServices{
        .secrets = store ? std::move(store) : secrets,
        .browser = browser,
        .environment = environment,
        .folders = folders,
        .clock = session.clock,
        .windows = windows,
        .limits = limits,
        .proxy_from_environment = false,
    });
  }

  const ApplicationHandle& app() const { return session.app; }
  std::filesystem::path challenge_file() const { return data / kPendingChallengeFileName; }

  std::optional<std::string> entry(std::string_view user) const {
    return secrets->entry(kCredentialService, user);
  }

  // The texts of the toasts so far, in order.
  std::vector<std::string> toasts() const {
    std::vector<std::string> texts;
    for (const RecordedEvent& event : session.events->events()) {
      if (event.name == "velmora-ondrel://toast") {
        texts.push_back(nlohmann::json::parse(event.payload).get<std::string>());
      }
    }
    return texts;
  }
  // The payloads of the session events so far, in order.
  std::vector<std::string> sessions() const {
    std::vector<std::string> payloads;
    for (const RecordedEvent& event : session.events->events()) {
      if (event.name == kSessionEvent) payloads.push_back(event.payload);
    }
    return payloads;
  }

  // Starts a sign-in that must succeed; the challenge it got.
  std::string start_sign_in() {
    Status started = start_desktop_sign_in(app());
    EXPECT_TRUE(started) << (started ? "" : started.error());
    return load_pending_challenge().value_or("");
  }
};

}  // namespace vo::test
