#include "settings/settings_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "common/log.h"
#include "common/os_error.h"
#include "common/private_folders.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "settings/data_dir.h"
#include "settings/environment_text.h"
#include "settings/settings_json.h"
#include "settings/settings_repairs.h"

namespace vo {

namespace {

namespace fs = std::filesystem;

constexpr fs::perms kPrivateFileMode = fs::perms::owner_read | fs::perms::owner_write;  // 0600

// An unusable config.json is kept under this name (or with a number after it) before the
// defaults replace it, so that nothing the user had is lost.
constexpr std::string_view kUnreadableSuffix = ".unreadable";
constexpr int kMaxUnreadableCopies = 100;

// The one trace of a file set aside: the page shows nothing, so the user's only clue to settings
// that vanished is this line on the standard error stream.
constexpr char kSetAsideMessage[] =
    "Velmora Ondrel settings: config.json could not be read ({}); kept as {} and started with "
    "defaults";

constexpr char kKeyNotStoredMessage[] =
    "Could not save the API key in the system keyring: {}. You can give the key through the "
    "OPENAI_API_KEY environment variable instead.";

// A key of nothing but white space is no key: it is never used, stored or allowed to stand in
// the way of a real one.
bool is_blank_key(std::string_view key) {
  return trim_white_space(key).empty();
}

// The key from the environment: OPENAI_API_KEY when it holds a key, else STT_API_KEY when it
// does.
std::optional<std::string> api_key_from_environment(const Environment& environment) {
  for (const char* name : {"OPENAI_API_KEY", "STT_API_KEY"}) {
    auto key = environment_text(environment, name);
    if (key && !is_blank_key(*key)) return key;
  }
  return std::nullopt;
}

void apply_model_overrides(const Environment& environment, AppConfig& config) {
  if (auto model = environment_text(environment, "STT_MODEL"); model && !model->empty()) {
    config.model = std::move(*model);
  }
  if (auto language = environment_text(environment, "STT_LANGUAGE");
      language && !language->empty()) {
    config.language = std::move(*language);
  }
}

enum class FileRead { read, missing, unreadable };

struct ConfigText {
  FileRead outcome = FileRead::missing;
  std::string text;
  int error = 0;  // errno, when unreadable
};

ConfigText read_config_text(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? FileRead::missing : FileRead::unreadable, {}, errno};
  ConfigText result{FileRead::read, {}, 0};
  char buffer[16 * 1024];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      result = {FileRead::unreadable, {}, errno};
      break;
    }
    result.text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return result;
}

// Renames the unusable file to the first free "config.json.unreadable[-N]" and gives that name.
// Nothing when it could not be kept; the caller then leaves it where it is.
std::optional<fs::path> keep_unusable_file(const fs::path& path) {
  for (int copy = 1; copy <= kMaxUnreadableCopies; ++copy) {
    std::string name = path.string() + std::string(kUnreadableSuffix);
    if (copy > 1) name += fmt::format("-{}", copy);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      return fs::path(name);
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

SettingsFile::SettingsFile(const Environment& environment, const KnownFolders& folders,
                           SecretStore& secrets, FileReplaceSteps steps)
    : environment_(environment), folders_(folders), secrets_(secrets), steps_(std::move(steps)) {}

Result<fs::path> SettingsFile::data_dir() const {
  return vo::data_dir(environment_, folders_);
}

SettingsFile::LoadedKey SettingsFile::key_from_store_or_environment() {
  // A store that cannot be read counts as holding no key for this run; so does a blank entry
  // (stored by an earlier start from a blank environment variable).
  auto stored = secrets_.get(kCredentialService, kApiKeyUserName);
  if (stored && stored->has_value() && !is_blank_key(**stored)) return {std::move(**stored), true};
  return {api_key_from_environment(environment_).value_or(""), false};
}

AppConfig SettingsFile::load_config() {
  const auto folder = data_dir();
  if (!folder) {
    // Nowhere to read from or write to; start-up ends the program before this.
    AppConfig config = default_config();
    config.apiKey = key_from_store_or_environment().api_key;
    return config;
  }
  const fs::path path = *folder / kConfigFileName;
  // Temporaries of writes killed mid-way; the writer's helper removes them under its lock.
  remove_stale_temporaries(path);
  ConfigText file = read_config_text(path);

  Result<AppConfig> parsed = fail("config.json is not there");
  if (file.outcome == FileRead::unreadable) {
    parsed = fail(os_error_text(file.error));
  } else if (file.outcome == FileRead::read) {
    if (is_valid_utf8(file.text)) {
      parsed = read_settings_json(file.text);
    } else {
      parsed = fail("not valid UTF-8");
    }
  }

  if (!parsed) {
    // The defaults, with the key the user already has. The model and language overrides apply
    // only to a file that was read.
    AppConfig config = default_config();
    LoadedKey key = key_from_store_or_environment();
    config.apiKey = std::move(key.api_key);
    // An existing file is kept aside first; when that fails it stays untouched and the defaults
    // serve this run only.
    bool write_defaults = file.outcome == FileRead::missing;
    if (!write_defaults) {
      if (const std::optional<fs::path> kept = keep_unusable_file(path)) {
        log_error(kSetAsideMessage, parsed.error(), kept->filename().string());
        write_defaults = true;
      }
    }
    if (write_defaults) {
      (void)write_record(config, key.from_store ? KeyStep::skip : KeyStep::store_unless_empty);
    }
    return config;
  }

  AppConfig config = std::move(*parsed);
  // A key still in the file (from before the key moved to the credential store, or edited in
  // by hand) is used and moved into the store by the write below.
  bool changed = false;
  bool key_from_store = false;
  if (!config.apiKey.empty()) {
    changed = true;
  } else {
    LoadedKey key = key_from_store_or_environment();
    config.apiKey = std::move(key.api_key);
    key_from_store = key.from_store;
  }
  apply_model_overrides(environment_, config);

  const bool repaired = repair_loaded_config(config);
  if (changed || repaired) {
    // The result is ignored: the record serves this run either way.
    (void)write_record(config, key_from_store ? KeyStep::skip : KeyStep::store_unless_empty);
  }
  return config;
}

Status SettingsFile::write_config(const AppConfig& config) {
  return write_record(config, KeyStep::store_or_remove);
}

Status SettingsFile::store_api_key(const std::string& api_key, KeyStep key_step) {
  if (key_step == KeyStep::skip) return ok();
  if (!api_key.empty()) {
    auto stored = secrets_.set(kCredentialService, kApiKeyUserName, api_key);
    if (!stored) return fail(fmt::format(kKeyNotStoredMessage, stored.error().message));
    return ok();
  }
  if (key_step == KeyStep::store_unless_empty) return ok();
  auto removed = secrets_.remove(kCredentialService, kApiKeyUserName);
  // Without a reachable store there is no entry this program could remove.
  if (!removed && removed.error().failure != SecretStoreFailure::unavailable) {
    return fail(removed.error().message);
  }
  return ok();
}

Status SettingsFile::write_record(const AppConfig& config, KeyStep key_step) {
  const auto folder = data_dir();
  if (!folder) return fail(folder.error());
  if (Status created = create_data_folder(*folder); !created) return created;
  if (Status stored = store_api_key(config.apiKey, key_step); !stored) return stored;

  AppConfig without_key = config.clone();
  without_key.apiKey.clear();
  const std::string text = serialize_app_config_pretty(without_key);

  // Two saves land one after the other: the helper serializes the writers of the file (and
  // removes what killed writes left), holding its lock only around the local file work, never
  // across the credential store's wait above.
  return replace_file_atomically(*folder / kConfigFileName, text, kPrivateFileMode, steps_);
}

}  // namespace vo
