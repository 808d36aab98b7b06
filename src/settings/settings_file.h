#pragma once
// config.json in the data folder: loading it once at start-up (with the API key from the
// credential store, the environment overrides, the repairs and the one-time migrations) and
// writing the record back whenever a caller changed it.
//
// The API key never goes into config.json: it is an entry of the credential store under
// kCredentialService, and the file's "apiKey" is always written empty. The data folder is made
// private (0700) when it is created and config.json is written 0600, since it holds the bridge
// token. Every rewrite is atomic and all writers of the process are serialized, so neither a
// crash nor two concurrent saves can leave a broken file behind.

#include <array>
#include <filesystem>
#include <string_view>

#include "common/atomic_file.h"
#include "common/result.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/secret_store.h"
#include "settings/app_config.h"

namespace vo {

// The program's service in the user's credential store; the account tokens live there too.
inline constexpr std::string_view kCredentialService = "org.velmoracorp.velmora-ondrel";
// The user name of the API key's entry within that service.
inline constexpr std::string_view kApiKeyUserName = "openai_api_key";

inline constexpr std::string_view kConfigFileName = "config.json";

// The environment variables that may give the API key. `load_config` is their only reader; once
// it has run they have no reason to stay in the environment of the process or of its children.
inline constexpr std::array<std::string_view, 2> kApiKeyVariables = {"OPENAI_API_KEY",
                                                                     "STT_API_KEY"};

class SettingsFile {
 public:
  // The services must outlive this object. `steps` replaces the disk steps of the atomic
  // rewrite in tests.
  SettingsFile(const Environment& environment, const KnownFolders& folders, SecretStore& secrets,
               FileReplaceSteps steps = {});

  // The data folder, resolved afresh (see data_dir); fails when none can be found.
  Result<std::filesystem::path> data_dir() const;

  // Reads config.json. Never fails: a missing or unusable file gives the defaults (with the key
  // from the credential store or the environment), which are then written. May write
  // config.json. Without a data folder it gives the defaults and writes nothing. Blocks on the
  // credential store: call before the event loop starts.
  AppConfig load_config();

  // Creates the data folder when needed, stores the API key in the credential store (removes
  // the entry when the key is empty) and replaces config.json with the record. Success or the
  // error text of the step that failed; one about the data folder names it and its path. Any worker
  // thread; blocks on the credential store.
  Status write_config(const AppConfig& config);

 private:
  // What a write does with the credential store entry. `store_or_remove` is write_config's
  // rule. The writes of load_config never remove an entry (the key it holds may be empty only
  // because the store could not be read) and leave the entry alone when the key came from it.
  enum class KeyStep { store_or_remove, store_unless_empty, skip };

  // The loaded record and where its key came from.
  struct LoadedKey {
    std::string api_key;
    bool from_store = false;
  };

  Status write_record(const AppConfig& config, KeyStep key_step);
  Status store_api_key(const std::string& api_key, KeyStep key_step);
  // The stored key when there is one, else the environment's, else empty.
  LoadedKey key_from_store_or_environment();

  const Environment& environment_;
  const KnownFolders& folders_;
  SecretStore& secrets_;
  FileReplaceSteps steps_;
};

}  // namespace vo
