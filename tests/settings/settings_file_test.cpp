/*
 * Runs SettingsFile against a temporary folder and a scripted secret store, and checks both what a
 * call returns and what it leaves in config.json and in the store. Loading reads the file, repairs
 * old values, applies the environment and picks the API key; it writes back only when something
 * stored had to change. Writing sends the key to the store first and then replaces the file
 * through a temporary and a rename, so a failure at either stage leaves the old file whole. The
 * tests change the fakes between calls to play successive starts of the program.
 */
#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "settings/data_dir.h"
#include "settings/settings_json.h"
#include "settings/settings_repairs.h"
#include "support/fake_environment.h"
#include "support/fake_known_folders.h"
#include "support/file_text.h"
#include "support/scripted_secret_store.h"
#include "support/temp_dir.h"

namespace vo {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::ScriptedSecretStore;
using test::write_file;
using ::testing::HasSubstr;
using Operation = ScriptedSecretStore::Operation;

// Tells whether the file was replaced: a rewrite renames a new file into place, which has another
// inode, so an equal number before and after means nothing was written. Gives 0 when the file
// cannot be examined.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_ino;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits, so a stray special bit would also fail a comparison with 0700 or 0600.
  return info.st_mode & 07777;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  AppConfig load() { return settings.load_config(); }

  fs::path config_path() const { return data / "config.json"; }

  // Stores a record as config.json the way an older or hand-edited file would hold it (its
  // apiKey included).
  void store_file(const AppConfig& record) {
    write_file(config_path(), serialize_app_config_pretty(record));
  }

  AppConfig file_record() {
    // Parses the file directly, without the repairs, overrides and key lookup of load_config, so
    // that a test sees what is really on the disk.
    auto record = read_settings_json(read_file(config_path()));
    EXPECT_TRUE(record.has_value()) << record.error();
    return record.value_or(AppConfig{});
  }

  std::optional<std::string> stored_key() const {
    return secrets.entry(kCredentialService, kApiKeyUserName);
  }

  test::TempDir temp;
  test::FakeEnvironment environment;
  test::FakeKnownFolders folders{temp / "roaming"};
  ScriptedSecretStore secrets;
  fs::path data = temp / "roaming" / "velmora-ondrel";
  // Declared last because it is built from the three fakes above. Tests alter those afterwards,
  // and the next load or write sees the change.
  SettingsFile settings{environment, folders, secrets};
};

// --- the API key ---

struct KeyCase {
  const char* name;
  std::string file_key;
  // Here and in the two variables below, nullopt means there is no entry at all, while an empty
  // string is an entry that holds no text. The cases tell the two apart.
  std::optional<std::string> stored;
  std::optional<std::string> openai;
  std::optional<std::string> stt;
  bool store_unreachable;
  std::string expected;
};

TEST_F(SettingsFileTest, TakesTheKeyFromFileThenStoreThenEnvironment) {
  // Blank text is judged differently by source: a single space in the file counts as a key and is
  // returned as it is, while a blank stored entry or variable gives way to the next source. The
  // no-break space U+00A0 counts as blank as well.
  const KeyCase cases[] = {
      {"file first", "sk-file", "sk-store", "sk-env", "sk-stt", false, "sk-file"},
      {"one space in the file is a key", " ", "sk-store", "sk-env", std::nullopt, false, " "},
      {"store before environment", "", "sk-store", "sk-env", "sk-stt", false, "sk-store"},
      {"empty stored entry", "", "", "sk-env", std::nullopt, false, "sk-env"},
      {"OPENAI_API_KEY before STT_API_KEY", "", std::nullopt, "sk-env", "sk-stt", false, "sk-env"},
      {"empty OPENAI_API_KEY gives way", "", std::nullopt, "", "sk-stt", false, "sk-stt"},
      {"blank OPENAI_API_KEY gives way", "", std::nullopt, " \t ", "sk-stt", false, "sk-stt"},
      {"blank keys in both are no key", "", std::nullopt, "  ", "\u00a0", false, ""},
      {"a blank stored entry gives way", "", "   ", "sk-env", std::nullopt, false, "sk-env"},
      {"STT_API_KEY alone", "", std::nullopt, std::nullopt, "sk-stt", false, "sk-stt"},
      {"not valid UTF-8 counts as unset", "", std::nullopt, "sk-\xff", "sk-stt", false, "sk-stt"},
      {"unreachable store", "", "sk-store", "sk-env", std::nullopt, true, "sk-env"},
      {"nothing anywhere", "", std::nullopt, std::nullopt, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own folder and store, since loading a key from the file moves it into the
    // store and would change the answer of later cases.
    test::TempDir case_temp;
    test::FakeEnvironment case_environment;
    test::FakeKnownFolders case_folders{case_temp.path()};
    ScriptedSecretStore case_secrets;
    if (c.stored) case_secrets.put(kCredentialService, kApiKeyUserName, *c.stored);
    // The entry is put in before the store is cut off, so the case shows that an unreachable store
    // is passed over even though it holds a key.
    if (c.store_unreachable) case_secrets.make_unreachable();
    if (c.openai) case_environment.set("OPENAI_API_KEY", *c.openai);
    if (c.stt) case_environment.set("STT_API_KEY", *c.stt);
    AppConfig record;
    record.apiKey = c.file_key;
    write_file(case_temp / "velmora-ondrel" / "config.json", serialize_app_config_pretty(record));

    SettingsFile case_settings{case_environment, case_folders, case_secrets};
    EXPECT_EQ(case_settings.load_config().apiKey, c.expected);
  }
}

TEST_F(SettingsFileTest, MovesAKeyFoundInTheFileIntoTheStore) {
  AppConfig record;
  record.apiKey = "sk-from-file";
  store_file(record);

  EXPECT_EQ(load().apiKey, "sk-from-file");
  EXPECT_EQ(stored_key(), "sk-from-file");
  // The key leaves the file once the store has it; the second load below can then only get it from
  // the store.
  EXPECT_EQ(file_record().apiKey, "");
  EXPECT_THAT(read_file(config_path()), Not(HasSubstr("sk-from-file")));

  // The next start finds the key in the store.
  EXPECT_EQ(load().apiKey, "sk-from-file");
}

TEST_F(SettingsFileTest, WritesNothingForACurrentFileEvenWithEnvironmentOverrides) {
  store_file(AppConfig{});
  const ino_t before = inode_of(config_path());
  environment.set("OPENAI_API_KEY", "sk-env");
  environment.set("STT_MODEL", " ");
  environment.set("STT_LANGUAGE", "de");

  AppConfig loaded = load();

  // A model of one space is taken as it stands, whereas a blank key variable would be ignored.
  // Only an empty STT_MODEL leaves the file's model in force.
  EXPECT_EQ(loaded.model, " ");
  EXPECT_EQ(loaded.language, "de");
  EXPECT_EQ(loaded.apiKey, "sk-env");
  EXPECT_EQ(inode_of(config_path()), before);
  // A key from the environment is used for this run but not stored, because a load that has
  // nothing to repair does not write.
  EXPECT_EQ(secrets.calls(Operation::set), 0);
}

TEST_F(SettingsFileTest, EmptyModelOverridesAreIgnored) {
  store_file(AppConfig{});
  environment.set("STT_MODEL", "");
  environment.set("STT_LANGUAGE", "");
  AppConfig loaded = load();
  EXPECT_EQ(loaded.model, "gpt-4o-mini-transcribe");
  EXPECT_EQ(loaded.language, "en");
}

TEST_F(SettingsFileTest, AWriteAtLoadStoresTheEnvironmentModelAndKey) {
  AppConfig record;
  // The repair of this value to 600000 makes the load write the whole record. By then the
  // environment's values are part of it, so they become permanent along with the repair.
  record.maxRecordingMs = 180000;  // forces a write
  store_file(record);
  environment.set("STT_MODEL", "whisper-1");
  environment.set("OPENAI_API_KEY", "sk-env");

  load();

  EXPECT_EQ(file_record().model, "whisper-1");
  EXPECT_EQ(stored_key(), "sk-env");
}

// --- repairs and migrations ---

struct RepairCase {
  const char* name;
  std::function<void(AppConfig&)> stored;
  std::function<void(AppConfig&)> expected_change;
  // Whether the load must replace the file. If not, the stored record has to survive unchanged
  // even where the loaded one differs.
  bool written;
};

TEST_F(SettingsFileTest, RepairsLegacyValues) {
  // Each entry edits a default record into the stored state and then edits a copy of that into the
  // expected result; an empty second function means the load must change nothing.
  const RepairCase cases[] = {
      {"retention 0 becomes 2 for this run only", [](AppConfig& c) { c.audioRetentionDays = 0; },
       [](AppConfig& c) { c.audioRetentionDays = 2; }, false},
      {"addedAt 0 or negative",
       [](AppConfig& c) {
         c.vocab = {{"Zod", {}, 0}, {"Bun", {}, -5}, {"Deno", {}, 7}};
       },
       [](AppConfig& c) {
         // Both 0 and -5 count as no date and get the same fixed value; 7 is positive and stays.
         c.vocab = {{"Zod", {}, kRepairedAddedAt}, {"Bun", {}, kRepairedAddedAt}, {"Deno", {}, 7}};
       },
       true},
      {"max recording 180000", [](AppConfig& c) { c.maxRecordingMs = 180000; },
       [](AppConfig& c) { c.maxRecordingMs = 600000; }, true},
      {"max recording 180001 stays", [](AppConfig& c) { c.maxRecordingMs = 180001; },
       [](AppConfig&) {}, false},
      {"swapped chords",
       [](AppConfig& c) {
         // The chords are matched without regard to case or outer spaces, and the repair writes
         // both in their standard spelling rather than exchanging the stored texts.
         c.hotkeys.pushToTalk = " CTRL+WIN+SPACE ";
         c.hotkeys.handsFree = "Ctrl+Win";
       },
       [](AppConfig& c) {
         c.hotkeys.pushToTalk = "Ctrl+Win";
         c.hotkeys.handsFree = "Ctrl+Win+Space";
       },
       true},
      {"push-to-talk on the long chord with another hands-free chord",
       [](AppConfig& c) {
         // Only the exact pair is swapped. With a different hands-free chord the long push-to-talk
         // chord is taken as the user's choice.
         c.hotkeys.pushToTalk = "Ctrl+Win+Space";
         c.hotkeys.handsFree = "Alt+X";
       },
       [](AppConfig&) {}, false},
      {"blank vocabPrompt", [](AppConfig& c) { c.vocabPrompt = "  \t"; }, [](AppConfig&) {}, false},
      {"vocabPrompt beside a vocabulary stays",
       [](AppConfig& c) {
         // The older prompt is turned into entries only while the vocabulary is empty; here the
         // one entry keeps it from being converted or cleared.
         c.vocabPrompt = "alpha beta";
         c.vocab = {{"Zod", {}, 5}};
       },
       [](AppConfig&) {}, false},
      {"first migration",
       [](AppConfig& c) {
         // The flag records that the migration has run. A default record already has it set, which
         // is why the other cases do not trigger it.
         c.migratedSttVocabPromptOff = false;
         c.vocabInPrompt = true;
       },
       [](AppConfig& c) {
         c.migratedSttVocabPromptOff = true;
         c.vocabInPrompt = false;
       },
       true},
      {"second migration purges junk vocabulary",
       [](AppConfig& c) {
         c.migratedToxicVocabPurgeV1 = false;
         c.autoLearnVocab = true;
         // Four of the six entries go, judged by their terms without outer spaces or case.
         // Kubernetes keeps two of its five misspellings: the one that differs only by case, the
         // blank one and the common word are dropped. An entry that stays keeps its term
         // untrimmed, as " Zod" shows, and its addedAt.
         c.vocab = {{" Geeking ", {}, 1},
                    {"the", {}, 2},
                    {"  ", {}, 3},
                    {"Kubernetes", {"kubernetes", "  ", "cooper netties", "the", "Kubernetes "}, 4},
                    {"CAN'", {}, 5},
                    {" Zod", {"zod"}, 6}};
       },
       [](AppConfig& c) {
         c.migratedToxicVocabPurgeV1 = true;
         c.autoLearnVocab = false;
         // A misspelling equal to the trimmed term is dropped; one with extra spaces is not.
         c.vocab = {{"Kubernetes", {"cooper netties", "Kubernetes "}, 4}, {" Zod", {}, 6}};
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig stored;
    c.stored(stored);
    store_file(stored);
    const ino_t before = inode_of(config_path());
    // Starting from the stored record means the comparison covers every field, so a repair that
    // touched something else as well would fail.
    AppConfig expected = stored;
    c.expected_change(expected);

    AppConfig loaded = load();

    EXPECT_EQ(loaded, expected);
    if (c.written) {
      EXPECT_NE(inode_of(config_path()), before);
      EXPECT_EQ(file_record(), expected);
    } else {
      EXPECT_EQ(inode_of(config_path()), before);
      // With retention 0 the program runs with 2, yet the file must still say 0; comparing with
      // the stored record rather than the loaded one checks that.
      EXPECT_EQ(file_record(), stored);
    }
  }
}

TEST_F(SettingsFileTest, TurnsTheOlderVocabPromptIntoEntries) {
  AppConfig stored;
  stored.vocabPrompt = "  alpha   x \u00e9\t\tgamma alpha ";
  store_file(stored);
  const auto before_load = std::chrono::system_clock::now();

  AppConfig loaded = load();

  ASSERT_EQ(loaded.vocab.size(), 4u);
  const std::vector<std::string> terms = {"alpha", "\u00e9", "gamma", "alpha"};
  // Cut to whole milliseconds like the stamps themselves; otherwise a load within the same
  // millisecond could seem to have happened before the test began.
  const auto earliest =
      std::chrono::duration_cast<std::chrono::milliseconds>(before_load.time_since_epoch()).count();
  for (std::size_t i = 0; i < terms.size(); ++i) {
    EXPECT_EQ(loaded.vocab[i].term, terms[i]);
    EXPECT_TRUE(loaded.vocab[i].misspellings.empty());
    EXPECT_GE(loaded.vocab[i].addedAt, earliest);
  }
  EXPECT_EQ(loaded.vocabPrompt, "");
  EXPECT_EQ(file_record(), loaded);
}

TEST_F(SettingsFileTest, BothMigrationsRunWhateverElseHappened) {
  AppConfig stored;
  // Three separate reasons to write meet in one load: a repaired limit, the first migration and
  // the second one. None may cut the others short, and the single file left must hold all the
  // results.
  stored.maxRecordingMs = 180000;
  stored.migratedSttVocabPromptOff = false;
  stored.vocabInPrompt = true;
  stored.migratedToxicVocabPurgeV1 = false;
  stored.vocab = {{"um", {}, 0}, {"Zod", {}, 0}};
  store_file(stored);

  AppConfig loaded = load();

  EXPECT_EQ(loaded.maxRecordingMs, 600000u);
  EXPECT_FALSE(loaded.vocabInPrompt);
  EXPECT_TRUE(loaded.migratedSttVocabPromptOff);
  EXPECT_TRUE(loaded.migratedToxicVocabPurgeV1);
  ASSERT_EQ(loaded.vocab.size(), 1u);
  // Zod passes through two steps: it survives the purge that drops um, and its addedAt of 0 is
  // repaired.
  EXPECT_EQ(loaded.vocab[0], (VocabEntry{"Zod", {}, kRepairedAddedAt}));
  EXPECT_EQ(file_record(), loaded);
}

// --- missing and unusable files ---

TEST_F(SettingsFileTest, MissingFileWritesDefaultsAndKeepsTheStoredKey) {
  secrets.put(kCredentialService, kApiKeyUserName, "sk-store");
  environment.set("STT_MODEL", "whisper-1");
  environment.set("STT_LANGUAGE", "de");

  AppConfig loaded = load();

  // The two model variables set above have no effect on this first run: without a file the result
  // is the plain defaults plus the key.
  AppConfig expected = default_config();
  expected.apiKey = "sk-store";
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(stored_key(), "sk-store");
  // Saving a record with an empty key normally deletes the stored one. The defaults have an empty
  // key, so writing them that way would lose the user's key.
  EXPECT_EQ(secrets.calls(Operation::remove), 0);
  EXPECT_EQ(file_record(), default_config());

  // On the next start the file exists and the overrides apply.
  AppConfig next = load();
  EXPECT_EQ(next.model, "whisper-1");
  EXPECT_EQ(next.language, "de");
  EXPECT_EQ(next.apiKey, "sk-store");
}

TEST_F(SettingsFileTest, MissingFileStoresTheEnvironmentKey) {
  environment.set("OPENAI_API_KEY", "sk-env");
  EXPECT_EQ(load().apiKey, "sk-env");
  // Unlike a load of a current file, a first start writes, and the key from the environment goes
  // into the store with it.
  EXPECT_EQ(stored_key(), "sk-env");
  EXPECT_EQ(file_record(), default_config());
}

TEST_F(SettingsFileTest, ABlankEnvironmentKeyIsNotStoredAndALaterKeyApplies) {
  environment.set("OPENAI_API_KEY", "   ");
  EXPECT_EQ(load().apiKey, "");
  EXPECT_EQ(stored_key(), std::nullopt);
  // Storing the blank text would be more than useless work: the count shows that the store was not
  // even asked.
  EXPECT_EQ(secrets.calls(Operation::set), 0);

  // The next start is given a real key.
  environment.set("OPENAI_API_KEY", "sk-real");
  EXPECT_EQ(load().apiKey, "sk-real");
}

TEST_F(SettingsFileTest, MissingFileWithoutAReachableStoreStillWritesDefaults) {
  secrets.make_unreachable();
  EXPECT_EQ(load(), default_config());
  EXPECT_EQ(file_record(), default_config());
}

TEST_F(SettingsFileTest, UnusableFileIsKeptAsideAndReplacedByDefaults) {
  // Some of these are valid to a lenient parser. A repeated key is refused even with equal values,
  // 400.0 is refused for an integer field although it is whole, and \xc3 opens a two-byte sequence
  // that \x28 cannot continue.
  const std::pair<const char*, std::string> cases[] = {
      {"syntax error", "{\"model\": "},
      {"duplicate key", "{\"model\": \"a\", \"model\": \"a\"}"},
      {"float for an integer", "{\"minRecordingMs\": 400.0}"},
      {"second value after the first", "{} {}"},
      {"not UTF-8", "{\"model\": \"\xc3\x28\"}"},
      {"hotkeys without cancel",
       R"({"hotkeys": {"pushToTalk": "a", "handsFree": "b", "pasteLast": "c"}})"},
  };
  secrets.put(kCredentialService, kApiKeyUserName, "sk-store");
  environment.set("STT_MODEL", "whisper-1");
  std::vector<std::string> kept_names;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // Overwrites the defaults left by the previous case, in the same folder on purpose, so that
    // the kept copies pile up.
    write_file(config_path(), text);

    testing::internal::CaptureStderr();
    AppConfig loaded = load();
    const std::string printed = testing::internal::GetCapturedStderr();

    // As with a missing file, the stored key is used but STT_MODEL is not applied.
    AppConfig expected = default_config();
    expected.apiKey = "sk-store";
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(file_record(), default_config());
    EXPECT_EQ(stored_key(), "sk-store");
    // The unusable text is kept, never over an earlier kept copy.
    const std::string kept =
        kept_names.empty() ? "config.json.unreadable"
                           : "config.json.unreadable-" + std::to_string(kept_names.size() + 1);
    // The first copy has no number and the second ends in -2, so six cases end with
    // config.json.unreadable-6.
    EXPECT_EQ(read_file(data / kept), text);
    kept_names.push_back(kept);
    // One line on the standard error stream names the kept file.
    EXPECT_THAT(printed, testing::StartsWith("Velmora Ondrel settings: config.json could not be "
                                             "read ("));
    EXPECT_THAT(printed, testing::EndsWith("); kept as " + kept + " and started with defaults\n"));
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  }

  // A missing file is no news: the defaults are written without a word.
  fs::remove(config_path());
  testing::internal::CaptureStderr();
  (void)load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SettingsFileTest, AFileThatCannotBeReadIsKeptAsideWithTheSystemsReason) {
  // A folder under the file's name opens, but cannot be read (as root, too).
  fs::create_directories(config_path() / "inside");
  testing::internal::CaptureStderr();
  EXPECT_EQ(load(), default_config());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Velmora Ondrel settings: config.json could not be read (Is a directory (os error "
            "21)); kept as config.json.unreadable and started with defaults\n");
  // The folder was renamed with its contents, which frees the name for the new file.
  EXPECT_TRUE(fs::is_directory(data / "config.json.unreadable" / "inside"));
  EXPECT_EQ(file_record(), default_config());
}

// --- write_config ---

TEST_F(SettingsFileTest, WriteKeepsTheKeyOutOfTheFile) {
  AppConfig record;
  record.apiKey = "sk-secret-123";
  // The bridge token is not treated like the API key: it stays in the file, as the comparison with
  // expected below shows.
  record.bridge.token = "vo_token";
  ASSERT_TRUE(settings.write_config(record));

  EXPECT_EQ(stored_key(), "sk-secret-123");
  const std::string text = read_file(config_path());
  EXPECT_THAT(text, Not(HasSubstr("sk-secret-123")));
  AppConfig expected = record;
  expected.apiKey = "";
  EXPECT_EQ(file_record(), expected);
  EXPECT_EQ(text, serialize_app_config_pretty(expected));

  // An empty key is an instruction to forget: the stored entry is deleted, not left behind or
  // replaced by empty text.
  record.apiKey = "";
  ASSERT_TRUE(settings.write_config(record));
  EXPECT_EQ(stored_key(), std::nullopt);
}

TEST_F(SettingsFileTest, CreatesAPrivateFolderAndFile) {
  // With a mask of 0 the modes found are those the code asked for; a usual mask could hide a
  // request that was too wide. It is put back before the first assertion, so a failure cannot
  // leave it changed for later tests.
  const mode_t old_mask = ::umask(0);
  // Neither a nor b exists, so the modes of parents made on the way are checked too.
  folders.set_roaming_app_data(temp / "a" / "b");
  Status written = settings.write_config(AppConfig{});
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error();

  const fs::path folder = temp / "a" / "b" / "velmora-ondrel";
  EXPECT_EQ(mode_of(temp / "a"), 0700u);
  EXPECT_EQ(mode_of(temp / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "config.json"), 0600u);
}

TEST_F(SettingsFileTest, RewriteMakesAnOpenFilePrivate) {
  // A write replaces the file instead of keeping its mode, so 0644 must not carry over.
  write_file(config_path(), "{}");
  ::chmod(config_path().c_str(), 0644);
  ASSERT_TRUE(settings.write_config(AppConfig{}));
  EXPECT_EQ(mode_of(config_path()), 0600u);
}

TEST_F(SettingsFileTest, AFolderThatCannotBeMadeIsNamedWithItsPath) {
  struct Case {
    const char* name;
    fs::path file;
    const char* named;  // the name the error gives the file, after the data folder's
  };
  // $T stands for the case's temporary folder, known only at run time. When a parent is in the way
  // the error names that parent as well; when the data folder's own name is taken, its path is
  // already in the message and is not repeated.
  const Case cases[] = {
      {"its parent is a file", "roaming", "$T/roaming: "},
      {"its own name is a file", "roaming/velmora-ondrel", ""},
  };
  for (const auto& [name, file, named] : cases) {
    SCOPED_TRACE(name);
    test::TempDir case_temp;
    test::FakeKnownFolders case_folders{case_temp / "roaming"};
    SettingsFile case_settings{environment, case_folders, secrets};
    fs::create_directories((case_temp / file).parent_path());
    write_file(case_temp / file, "a file, not a folder");
    Status written = case_settings.write_config(AppConfig{});
    ASSERT_FALSE(written);
    std::string component = named;
    // Swaps the two characters $T for the real path and leaves the rest, such as "/roaming: ", in
    // place.
    if (!component.empty()) component.replace(0, 2, case_temp.path().string());
    EXPECT_EQ(written.error(),
              "The data folder " + (case_temp / "roaming" / "velmora-ondrel").string() +
                  " cannot be made: " + component + "Not a directory (os error 20)");
  }
}

TEST_F(SettingsFileTest, WithoutADataFolderTheDefaultsServeAndNothingIsWritten) {
  folders.set_roaming_app_data(std::nullopt);
  environment.set("OPENAI_API_KEY", "sk-env");
  const AppConfig loaded = settings.load_config();
  EXPECT_EQ(loaded.apiKey, "sk-env");
  EXPECT_EQ(loaded.model, default_config().model);
  // Loading gets by without a folder, but an explicit write must report the reason instead of
  // seeming to succeed.
  Status written = settings.write_config(loaded);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), kNoDataFolderMessage);
}

TEST_F(SettingsFileTest, WithoutSecretServiceAnEmptyKeySavesAndAKeyFailsClearly) {
  secrets.make_unreachable();
  AppConfig record;
  record.model = "whisper-1";
  // With an empty key there is nothing to store, so an unreachable store does not stop the other
  // settings from being saved.
  Status written = settings.write_config(record);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(file_record().model, "whisper-1");

  record.apiKey = "sk-new";
  record.model = "changed";
  written = settings.write_config(record);
  ASSERT_FALSE(written);
  // The message has to offer the variable as another way to supply the key and give the store's
  // own reason, but must not show the key itself.
  EXPECT_THAT(written.error(), HasSubstr("OPENAI_API_KEY"));
  EXPECT_THAT(written.error(), HasSubstr(ScriptedSecretStore::kNoServiceMessage));
  EXPECT_THAT(written.error(), Not(HasSubstr("sk-new")));
  EXPECT_EQ(file_record().model, "whisper-1");  // the file stays as it was
}

TEST_F(SettingsFileTest, AStoreThatRefusesKeepsTheFileAsItWas) {
  ASSERT_TRUE(settings.write_config(AppConfig{}));
  const std::string before = read_file(config_path());
  secrets.fail(Operation::remove, SecretStoreFailure::refused,
               "Cannot delete an item in a locked collection");
  secrets.fail(Operation::set, SecretStoreFailure::refused,
               "Cannot create an item in a locked collection");
  AppConfig record;
  record.model = "changed";

  // The record has no key, so this write asks the store to delete. A refusal fails the write here,
  // unlike an unreachable store in the test before, since a key may still be there.
  Status removal = settings.write_config(record);
  ASSERT_FALSE(removal);
  EXPECT_EQ(removal.error(), "Cannot delete an item in a locked collection");

  record.apiKey = "sk-new";
  Status storing = settings.write_config(record);
  ASSERT_FALSE(storing);
  EXPECT_THAT(storing.error(), HasSubstr("Cannot create an item in a locked collection"));
  EXPECT_THAT(storing.error(), HasSubstr("OPENAI_API_KEY"));
  EXPECT_EQ(read_file(config_path()), before);
}

struct FailingStepCase {
  const char* name;
  // A case replaces one step by a failing one; the steps it does not name keep their defaults, so
  // the write gets as far as the step under test.
  FileReplaceSteps steps;
  const char* error;
};

TEST_F(SettingsFileTest, AFailedRewriteLeavesTheOldFileWhole) {
  const FailingStepCase cases[] = {
      {"write stops half-way",
       {.write_all = [](int fd, std::string_view bytes) -> Status {
         // Half the bytes really go into the temporary, so the case leaves partial content to be
         // cleaned up and not just an error.
         const auto half = bytes.substr(0, bytes.size() / 2);
         if (::write(fd, half.data(), half.size()) < 0) return fail("short write");
         return fail("No space left on device (os error 28)");
       }},
       "No space left on device (os error 28)"},
      {"flush fails",
       {.sync = [](int) -> Status { return fail("Input/output error (os error 5)"); }},
       "Input/output error (os error 5)"},
      {"rename fails",
       {.rename = [](const fs::path&, const fs::path&) -> Status {
         return fail("Permission denied (os error 13)");
       }},
       "Permission denied (os error 13)"},
  };
  AppConfig original;
  original.model = "original";
  ASSERT_TRUE(settings.write_config(original));
  const std::string before = read_file(config_path());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on the same folder and store as the fixture's settings, which therefore reads back
    // what the failed write left.
    SettingsFile failing{environment, folders, secrets, c.steps};
    AppConfig changed;
    changed.model = "changed";
    changed.vocab = {{"Kubernetes", {"cooper netties"}, 5}};

    Status written = failing.write_config(changed);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.error);
    EXPECT_EQ(read_file(config_path()), before);
    EXPECT_EQ(names_in(data), std::vector<std::string>{"config.json"});  // no temporary left
    EXPECT_EQ(load().model, "original");
  }
}

TEST_F(SettingsFileTest, ConcurrentWritersNeverLeaveABrokenFile) {
  constexpr int kWriters = 6;
  constexpr int kWritesEach = 25;
  // Gives the reader a complete file from its first pass, before a writer has finished.
  ASSERT_TRUE(settings.write_config(AppConfig{}));

  std::atomic<bool> writing{true};
  std::atomic<int> broken_reads{0};
  std::thread reader([&] {
    while (writing.load()) {
      // Parses the whole text on each pass; a file seen empty, cut short or mixed from two records
      // would count as broken.
      if (!read_settings_json(read_file(config_path()))) ++broken_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value, since the loop changes it while the threads are running.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWritesEach; ++i) {
        AppConfig record;
        record.model = "model-" + std::to_string(w) + "-" + std::to_string(i);
        // Records of different lengths, so that an interleaved write would show.
        record.vocab.assign(static_cast<std::size_t>(w * 7 + i % 5), {"Term", {"term a"}, 9});
        EXPECT_TRUE(settings.write_config(record));
      }
    });
  }
  // The writers finish before the flag is cleared, so the reader keeps checking for as long as
  // there are writes.
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();

  EXPECT_EQ(broken_reads.load(), 0);
  // Which of the 150 writes comes last is not fixed, so only the common start of the model names
  // is checked.
  EXPECT_THAT(file_record().model, testing::StartsWith("model-"));
  EXPECT_EQ(names_in(data), std::vector<std::string>{"config.json"});
}

// Writes killed mid-way leave ".config.json.tmp-XXXXXX" files; the first write of the process,
// the next load and any failed write remove those, and only those.
TEST_F(SettingsFileTest, StaleTemporariesOfKilledWritesAreRemoved) {
  auto leave_stale_files = [&] {
    // Six characters follow tmp- in both names, the form a temporary of this file has. One holds
    // half a record and the other is empty, as the content plays no part.
    write_file(data / ".config.json.tmp-a1B2c3", "{\"half");
    write_file(data / ".config.json.tmp-Zz9900", "");
  };
  // Look-alikes that are not temporaries of ours, and a folder with the very name.
  write_file(data / ".config.json.tmp-short", "keep");
  // Has the right ending but belongs to another file, so the cleaning must match the whole name
  // and not just its tail.
  write_file(data / ".history.db.tmp-a1B2c3", "keep");
  write_file(data / "notes.txt", "keep");
  fs::create_directory(data / ".config.json.tmp-DIR123");
  // Compared as a sequence, so the names stand in byte order, with DIR123 before short.
  const std::vector<std::string> kept = {".config.json.tmp-DIR123", ".config.json.tmp-short",
                                         ".history.db.tmp-a1B2c3", "config.json", "notes.txt"};

  leave_stale_files();
  ASSERT_TRUE(settings.write_config(AppConfig{}));
  EXPECT_EQ(names_in(data), kept);

  leave_stale_files();
  (void)load();
  EXPECT_EQ(names_in(data), kept);

  leave_stale_files();
  // The failed flush adds a temporary of its own to the two stale ones; all three must be gone
  // afterwards.
  SettingsFile failing{environment, folders, secrets, {.sync = [](int) -> Status {
                         return fail("Input/output error (os error 5)");
                       }}};
  ASSERT_FALSE(failing.write_config(AppConfig{}));
  EXPECT_EQ(names_in(data), kept);
}

}  // namespace
}  // namespace vo
