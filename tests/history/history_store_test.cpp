/*
 * Checks the SQLite history store by driving its calls on a fresh folder and comparing what they
 * return with exact values and error texts. The fixture opens the store and supplies a clock the
 * tests move by hand, so creation times and newest-first order are predictable. Where the store
 * could hide or refuse a state, a second raw connection to the same file sets it up or inspects
 * it. Such tests depend on order: a file is replaced only after the store on it is closed, and a
 * table is dropped only after the store has opened.
 */
#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "history/sqlite.h"
#include "history_fixture.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// Column 1 of each table_info row is the column's name, and the rows come in table order, so the
// result checks order as well as presence. The loop ends when step() yields false.
std::vector<std::string> column_names(const std::filesystem::path& file) {
  auto db = sqlite::Database::open_read_write(file);
  EXPECT_TRUE(db);
  auto statement = db->prepare("PRAGMA table_info(transcripts)");
  EXPECT_TRUE(statement);
  std::vector<std::string> names;
  while (*statement->step()) names.push_back(*statement->read_text(1));
  return names;
}

// SQLite keeps the text of the CREATE statement in sqlite_master and rewrites it when a column is
// added. Comparing this text before and after a reopen therefore shows a change that a list of
// names alone could miss, such as a different type.
std::string table_sql(const std::filesystem::path& file) {
  auto db = sqlite::Database::open_read_write(file);
  auto statement = db->prepare("SELECT sql FROM sqlite_master WHERE name = 'transcripts'");
  EXPECT_TRUE(statement && *statement->step());
  return *statement->read_text(0);
}

// Order matters here. The last two names are the columns an older table gains on opening,
// audio_path before polish_cost_usd, so a new table and an upgraded one must both match this one
// list.
const std::vector<std::string> kAllColumns = {
    "id",     "created_at", "text",   "duration_ms", "model",      "language",
    "source", "bytes",      "status", "error",       "audio_path", "polish_cost_usd"};

TEST_F(HistoryStoreTest, NewDatabaseEndsWithTwelveColumnsAndReopeningAddsNothing) {
  EXPECT_EQ(column_names(db_file()), kAllColumns);
  EXPECT_TRUE(std::filesystem::is_directory(audio_folder()));
  const std::string sql = table_sql(db_file());
  // Closing the first store makes the next open start from a finished file on disk, which is the
  // case where the upgrade steps must find nothing left to do.
  store_.reset();
  ASSERT_TRUE(open_store());
  EXPECT_EQ(column_names(db_file()), kAllColumns);
  EXPECT_EQ(table_sql(db_file()), sql);
}

TEST_F(HistoryStoreTest, FolderAndFileArePrivate) {
  TempDir other;
  // The local variable hides the fixture's method of the same name already in its own initializer,
  // so the call needs this->. The folder set next has two missing levels, which open() has to
  // create.
  auto options = this->options();
  options.data_folder = [folder = other / "nested" / "data"] { return folder; };
  ASSERT_TRUE(HistoryStore::open(options));
  const auto folder_perms = std::filesystem::status(other / "nested" / "data").permissions();
  const auto file_perms =
      std::filesystem::status(other / "nested" / "data" / "history.db").permissions();
  using std::filesystem::perms;
  // Masking with perms::all leaves the nine read, write and execute bits and drops set-id and
  // sticky bits. The folder must come out as 0700 and the file as 0600, whatever the umask of the
  // test run gives to others.
  EXPECT_EQ(folder_perms & perms::all, perms::owner_all);
  EXPECT_EQ(file_perms & perms::all, perms::owner_read | perms::owner_write);
}

// The table as the first release wrote it: ten columns, no audio path and no polish cost.
TEST_F(HistoryStoreTest, OlderTenColumnTableGainsAudioPathThenPolishCost) {
  // The store has to let go of the file before it is removed. An open connection would stay on the
  // deleted file while the raw SQL below builds a new one under the same name.
  store_.reset();
  std::filesystem::remove(db_file());
  exec_raw(
      "CREATE TABLE transcripts (id INTEGER PRIMARY KEY, created_at TEXT NOT NULL, text TEXT NOT "
      "NULL, duration_ms INTEGER, model TEXT, language TEXT, source TEXT, bytes INTEGER, status "
      "TEXT NOT NULL, error TEXT);"
      "INSERT INTO transcripts VALUES (1, '2024-01-02T03:04:05+00:00', 'old words', 1500, "
      "'whisper-1', 'en', 'ptt', 2048, 'ok', NULL);");
  store_ = open_store();
  ASSERT_TRUE(store_);
  EXPECT_EQ(column_names(db_file()), kAllColumns);

  // The old row must survive the upgrade. Its new audio path reads as absent, which also rules out
  // a retry, and its polish cost must add 0.0 to the totals instead of making the sum fail.
  auto row = store_->get(1);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->text, "old words");
  EXPECT_EQ((*row)->audioPath, std::nullopt);
  EXPECT_FALSE((*row)->canRetry);
  auto stats = store_->usage_stats();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->all.polishCostUsd, 0.0);
  EXPECT_EQ(stats->all.dictations, 1u);
}

TEST_F(HistoryStoreTest, OpenFailuresNameTheirStep) {
  store_.reset();
  // Each case prepares a folder that stops open() at a different step, and the error's opening
  // words tell which step it was. $FOLDER stands for the temporary path, which is known only when
  // the case runs.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> prepare;
    std::string expected;
  };
  const Case cases[] = {
      {"data folder is a file",
       [](const std::filesystem::path& folder) { std::ofstream(folder.string()) << "x"; },
       "The data folder $FOLDER cannot be made: Not a directory (os error 20)"},
      {"history.db is a folder",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directories(folder / "history.db");
       },
       "SQLite open: unable to open database file: Is a directory (os error 21)"},
      {"transcripts is a view",
       [](const std::filesystem::path& folder) {
         // SQLite can build indexes on tables but not on views. The view offers a created_at
         // column, so the failure comes from its being a view and not from a missing column.
         std::filesystem::create_directories(folder);
         exec_raw_sql(folder / "history.db", "CREATE VIEW transcripts AS SELECT 1 AS created_at;");
       },
       "SQLite migrate: views may not be indexed"},
      {"audio_path spelled in capitals",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directories(folder);
         // SQLite ignores ASCII case when it compares column names, so adding audio_path to a
         // table that already has AUDIO_PATH is refused as a duplicate.
         exec_raw_sql(folder / "history.db",
                      "CREATE TABLE transcripts (id INTEGER PRIMARY KEY, created_at TEXT NOT NULL, "
                      "text TEXT NOT NULL, status TEXT NOT NULL, AUDIO_PATH TEXT);");
       },
       "SQLite alter: duplicate column name: audio_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path folder = dir / "data";
    // The folder itself does not exist yet at this point; a case that needs it creates it. The
    // first case instead writes a plain file at that very path.
    c.prepare(folder);
    auto options = this->options();
    options.data_folder = [folder] { return folder; };
    auto store = HistoryStore::open(options);
    ASSERT_FALSE(store);
    std::string expected = c.expected;
    if (const auto at = expected.find("$FOLDER"); at != std::string::npos) {
      // 7 is the length of "$FOLDER". Cases without the placeholder skip this step and are
      // compared as written.
      expected.replace(at, 7, folder.string());
    }
    EXPECT_EQ(store.error(), expected);
  }
}

TEST_F(HistoryStoreTest, InsertStampsUtcTimeAndStoresEveryValue) {
  // The extra 120 ms must show up in the stored text as the fraction .120, before the +00:00
  // offset. This covers the fractional form of the time, which the fixture's whole-hour default
  // would not.
  now_ = utc(std::chrono::sys_days{std::chrono::year(2025) / 3 / 5}, 12h + 120ms);
  NewTranscript row;
  row.text = "hello there";
  row.duration_ms = 1234;
  row.model = "gpt-4o-mini-transcribe";
  row.language = "en";
  row.source = "handsfree";
  row.bytes = 5678;
  row.status = "error";
  row.error = "Invalid API key";
  row.audio_file_name = "9.wav";
  row.polish_cost_usd = 0.25;
  auto id = store_->insert(row);
  ASSERT_TRUE(id) << id.error();
  EXPECT_GT(*id, 0);

  auto read = store_->get(*id);
  ASSERT_TRUE(read && *read);
  TranscriptRow expected;
  expected.id = *id;
  expected.createdAt = "2025-03-05T12:00:00.120+00:00";
  expected.text = "hello there";
  expected.durationMs = 1234;
  expected.model = "gpt-4o-mini-transcribe";
  expected.language = "en";
  expected.source = "handsfree";
  expected.bytes = 5678;
  expected.status = "error";
  expected.error = "Invalid API key";
  expected.audioPath = "9.wav";
  expected.canRetry = false;  // no such file
  EXPECT_EQ(**read, expected);

  // An id with no row is a successful read of nothing: the outer result holds a value and the
  // optional inside it is empty. A failed read is the other case, where the outer result carries
  // an error text.
  auto absent = store_->get(*id + 1);
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, std::nullopt);
}

// Another process reading the file holds a shared lock while it reads; the insert waits for it to
// finish instead of failing with "database is locked" and losing the row.
TEST_F(HistoryStoreTest, InsertWaitsForAnotherProcessThatIsReading) {
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_file().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // BEGIN alone takes no lock; the SELECT after it takes the shared one. Because the transaction
  // stays open after the SELECT has finished, the lock is held until the COMMIT in the thread
  // below.
  ASSERT_EQ(
      sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM transcripts;", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The 300 ms hold keeps the lock in place while the insert runs on the main thread. The insert
  // passes only if the store is willing to wait at least that long for a lock.
  std::thread finish_reading([reader] {
    std::this_thread::sleep_for(300ms);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  });

  NewTranscript row;
  row.text = "kept";
  row.status = "ok";
  auto id = store_->insert(row);
  // The join comes before the close because the thread still uses this connection for its COMMIT.
  // It also comes before the ASSERT, which returns from the test on failure: destroying a thread
  // that was not joined ends the whole program.
  finish_reading.join();
  sqlite3_close(reader);
  ASSERT_TRUE(id) << id.error();
  auto read = store_->get(*id);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->text, "kept");
}

TEST_F(HistoryStoreTest, InsertLeavesAbsentValuesNullAndCostZero) {
  const std::int64_t id = insert_row("", "cancelled");
  auto row = store_->get(id);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->durationMs, std::nullopt);
  EXPECT_EQ((*row)->model, std::nullopt);
  EXPECT_EQ((*row)->language, std::nullopt);
  EXPECT_EQ((*row)->source, std::nullopt);
  EXPECT_EQ((*row)->bytes, std::nullopt);
  EXPECT_EQ((*row)->error, std::nullopt);
  EXPECT_EQ((*row)->audioPath, std::nullopt);

  // A raw connection is used because sqlite3_column_double also gives 0.0 for NULL. Only typeof()
  // can tell a stored 0.0, reported as "real", from a missing value, reported as "null".
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT polish_cost_usd, typeof(polish_cost_usd) FROM transcripts", -1,
                     &statement, nullptr);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_double(statement, 0), 0.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), "real");
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// Rows one second apart, oldest first; listings come newest first.
class PagingTest : public HistoryStoreTest {
 protected:
  // The base SetUp runs first because it opens the store that the inserts below need. Moving the
  // clock one second after each insert gives every row its own creation time, so the newest-first
  // order has no ties.
  void SetUp() override {
    HistoryStoreTest::SetUp();
    const struct {
      const char* text;
      const char* status;
      std::optional<std::string> error;
    } rows[] = {
        {"alpha beta", "ok", std::nullopt},
        {"500 apples", "ok", std::nullopt},
        {"50% off today", "ok", std::nullopt},
        {"abc", "ok", std::nullopt},
        {"aXc", "ok", std::nullopt},
        {"O'Brien said \"hi\"", "ok", std::nullopt},
        {"", "error", "Network timeout while uploading"},
        {"ALPHA upper", "ok", std::nullopt},
        {"caf\u00e9 au lait", "ok", std::nullopt},
    };
    for (const auto& row : rows) {
      insert_row(row.text, row.status, row.error);
      now_ += 1s;
    }
  }

  // Shows a row without text by its error in angle brackets, so that it can still be recognised in
  // an expected list. An empty text needs an error beside it, since the error is then read without
  // a check.
  std::vector<std::string> texts(const std::vector<TranscriptRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
      out.push_back(row.text.empty() ? "<" + *row.error + ">" : row.text);
    return out;
  }
};

TEST_F(PagingTest, SearchAndPagingRules) {
  // The rows of SetUp in reverse, which is the newest-first order that the pages below are cut
  // from.
  const std::vector<std::string> everything = {
      "caf\u00e9 au lait",   "ALPHA upper", "<Network timeout while uploading>",
      "O'Brien said \"hi\"", "aXc",         "abc",
      "50% off today",       "500 apples",  "alpha beta"};
  struct Case {
    const char* name;
    std::optional<std::string> search;
    std::int64_t limit;
    std::int64_t offset;
    std::vector<std::string> expected;
    std::int64_t total;
  };
  // The total counts the matches before paging, so limit and offset leave it alone. With "a", all
  // nine rows match, the failed one through "uploading" in its error; offset 1 skips the newest
  // and limit 2 takes the next two, while the total stays 9. The wildcards work as in LIKE: "50%"
  // also finds "500 apples". Only ASCII letters are matched without regard to case, and trimming
  // also removes the wide space U+3000.
  const Case cases[] = {
      {"no search", std::nullopt, 100, 0, everything, 9},
      {"blank search", " \t\u3000\n", 100, 0, everything, 9},
      {"trimmed search", "  abc  ", 100, 0, {"abc"}, 1},
      {"percent is a wildcard", "50%", 100, 0, {"50% off today", "500 apples"}, 2},
      {"underscore is a wildcard", "a_c", 100, 0, {"aXc", "abc"}, 2},
      {"single quote", "O'Brien", 100, 0, {"O'Brien said \"hi\""}, 1},
      {"double quotes", "\"hi\"", 100, 0, {"O'Brien said \"hi\""}, 1},
      {"sql in the search", "'; DROP TABLE transcripts; --", 100, 0, {}, 0},
      {"matches the error", "timeout", 100, 0, {"<Network timeout while uploading>"}, 1},
      {"ascii letters ignore case", "alpha", 100, 0, {"ALPHA upper", "alpha beta"}, 2},
      {"other letters keep case", "CAF\u00c9", 100, 0, {}, 0},
      {"other letters match exactly", "caf\u00e9", 100, 0, {"caf\u00e9 au lait"}, 1},
      {"limit 0 gives one row", std::nullopt, 0, 0, {"caf\u00e9 au lait"}, 9},
      {"negative offset is the first page",
       std::nullopt,
       2,
       -5,
       {"caf\u00e9 au lait", "ALPHA upper"},
       9},
      {"second page",
       std::nullopt,
       2,
       2,
       {"<Network timeout while uploading>", "O'Brien said \"hi\""},
       9},
      {"page past the end", std::nullopt, 5, 50, {}, 9},
      {"search with paging", "a", 2, 1, {"ALPHA upper", "<Network timeout while uploading>"}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view points into the case's own string, which outlives both calls. A case without a
    // search passes nullopt, which is expected to act like a search of blanks only.
    const std::optional<std::string_view> search =
        c.search ? std::optional<std::string_view>(*c.search) : std::nullopt;
    auto page = store_->list_page(search, c.limit, c.offset);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(texts(*page), c.expected);
    auto total = store_->count(search);
    ASSERT_TRUE(total) << total.error();
    EXPECT_EQ(*total, c.total);
  }
  EXPECT_EQ(*store_->count(std::nullopt), 9);  // the table is still there
}

TEST_F(PagingTest, LimitAboveOneHundredGivesOneHundred) {
  // Together with the nine rows from SetUp this makes 129, so a page of 100 proves that the limit
  // was cut and not that the rows ran out. The clock moves after each insert, which makes "bulk
  // 119" the newest.
  for (int i = 0; i < 120; ++i) {
    insert_row("bulk " + std::to_string(i));
    now_ += 1ms;
  }
  auto page = store_->list_page(std::nullopt, 500, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->size(), 100u);
  EXPECT_EQ(page->front().text, "bulk 119");
}

TEST_F(HistoryStoreTest, CanRetryOnlyForAnExistingRegularFile) {
  std::filesystem::create_directories(audio_folder() / "folder.wav");
  std::ofstream(audio_folder() / "kept.wav") << "RIFF";
  // The link's target is a regular file that exists, so the expected false shows that the link
  // itself is judged and not what it points to.
  std::filesystem::create_symlink(audio_folder() / "kept.wav", audio_folder() / "link.wav");
  struct Case {
    const char* name;
    std::optional<std::string> audio_path;
    bool can_retry;
  };
  const Case cases[] = {
      {"no path", std::nullopt, false},
      {"empty path", "", false},
      {"file removed by hand", "gone.wav", false},
      {"regular file", "kept.wav", true},
      {"a folder", "folder.wav", false},
      {"a symbolic link", "link.wav", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now_ += 1s;  // each row is the newest
    const std::int64_t id = insert_row("words");
    ASSERT_TRUE(store_->set_audio_path(id, c.audio_path));
    auto row = store_->get(id);
    ASSERT_TRUE(row && *row);
    // The path comes back exactly as it was stored, including the empty string. Only canRetry
    // depends on what is on disk, and the single read and the page must agree on it.
    EXPECT_EQ((*row)->audioPath, c.audio_path);
    EXPECT_EQ((*row)->canRetry, c.can_retry);
    auto page = store_->list_page(std::nullopt, 1, 0);
    ASSERT_TRUE(page && page->size() == 1);
    EXPECT_EQ(page->front().canRetry, c.can_retry);
  }
}

TEST_F(HistoryStoreTest, ValueOfTheWrongKindFailsTheRead) {
  const std::int64_t id = insert_row("words");
  // The column prefers integers, but SQLite keeps a text that is no number as text, so 'long' is
  // really stored. Index 3 in the message counts from 0: id, created_at, text, duration_ms.
  exec_raw("UPDATE transcripts SET duration_ms = 'long' WHERE id = " + std::to_string(id));
  const std::string expected = "Invalid column type Text at index: 3, name: duration_ms";
  // One unreadable row fails the whole page; it is neither left out nor returned with an empty
  // value.
  auto page = store_->list_page(std::nullopt, 10, 0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), expected);
  auto row = store_->get(id);
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error(), expected);

  // A blob is not NULL, so it passes the NOT NULL rule, and a text column stores it unconverted.
  // Clearing duration_ms first leaves created_at as the one wrong value in the row.
  exec_raw("UPDATE transcripts SET duration_ms = NULL, created_at = x'00' WHERE id = " +
           std::to_string(id));
  EXPECT_EQ(store_->get(id).error(), "Invalid column type Blob at index: 1, name: created_at");
}

TEST_F(HistoryStoreTest, LastOkTextIsTheNewestOkRowWithText) {
  // An empty history is not an error: the call succeeds and holds no text.
  EXPECT_EQ(*store_->last_ok_text(), std::nullopt);
  insert_row("first", "ok");
  now_ += 1s;
  insert_row("second", "ok");
  now_ += 1s;
  insert_row("", "ok");
  now_ += 1s;
  insert_row("shouted", "OK");
  now_ += 1s;
  insert_row("failed", "error", "boom");
  now_ += 1s;
  insert_row("", "cancelled");
  // From the newest back, the cancelled row, the failed row, "OK" in capitals and the ok row with
  // empty text are all passed over. Status is compared with its exact case, and "second" wins over
  // the older "first".
  EXPECT_EQ(*store_->last_ok_text(), "second");
}

TEST_F(HistoryStoreTest, EditsAndRetryResults) {
  const std::int64_t id = insert_row("before", "ok");
  ASSERT_TRUE(store_->update_text(id, "after"));
  EXPECT_EQ((*store_->get(id))->text, "after");
  // Editing a row that is not there is reported, unlike the calls at the end of this test, which
  // accept an unknown id.
  auto missing = store_->update_text(id + 100, "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Not found");

  NewTranscript failed;
  failed.status = "error";
  failed.error = "Rate limited by OpenAI";
  failed.model = "whisper-1";
  const std::int64_t retry_id = *store_->insert(failed);
  ASSERT_TRUE(store_->set_error(retry_id, "Could not reach OpenAI"));
  // The first star opens the result and the second the optional inside it. The row is copied,
  // because the result it sits in is gone at the end of this statement.
  auto row = **store_->get(retry_id);
  EXPECT_EQ(row.status, "error");
  EXPECT_EQ(row.error, "Could not reach OpenAI");

  // Finishing a retry sets the text, turns the status to ok and clears the error in one call.
  // Passing no model keeps the stored one, and passing one, as in the call further down, replaces
  // it, even on a row that is already ok.
  ASSERT_TRUE(store_->complete_retry(retry_id, "recovered text", std::nullopt));
  row = **store_->get(retry_id);
  EXPECT_EQ(row.text, "recovered text");
  EXPECT_EQ(row.status, "ok");
  EXPECT_EQ(row.error, std::nullopt);
  EXPECT_EQ(row.model, "whisper-1");

  ASSERT_TRUE(store_->complete_retry(retry_id, "again", "gpt-4o-transcribe"));
  EXPECT_EQ((**store_->get(retry_id)).model, "gpt-4o-transcribe");

  // Rows that do not exist are not an error for these.
  EXPECT_TRUE(store_->set_error(9999, "x"));
  EXPECT_TRUE(store_->complete_retry(9999, "x", std::nullopt));
  EXPECT_TRUE(store_->set_audio_path(9999, "9999.wav"));
}

TEST_F(HistoryStoreTest, AudioPathIsTheFileInTheAudioFolder) {
  const std::int64_t id = insert_row("words");
  // No path, an empty path and an unknown id all give an empty answer without an error. A name is
  // joined to the audio folder without a look at the disk: 3.wav is never created here.
  EXPECT_EQ(*store_->audio_path(id), std::nullopt);
  ASSERT_TRUE(store_->set_audio_path(id, ""));
  EXPECT_EQ(*store_->audio_path(id), std::nullopt);
  ASSERT_TRUE(store_->set_audio_path(id, "3.wav"));
  EXPECT_EQ(*store_->audio_path(id), audio_folder() / "3.wav");
  EXPECT_EQ(*store_->audio_path(id + 1), std::nullopt);
}

TEST_F(HistoryStoreTest, DeleteRemovesTheRowAndThenItsRecording) {
  const std::int64_t id = insert_row("words");
  std::ofstream(audio_folder() / "1.wav") << "RIFF";
  ASSERT_TRUE(store_->set_audio_path(id, "1.wav"));
  ASSERT_TRUE(store_->delete_entry(id));
  EXPECT_EQ(*store_->get(id), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(audio_folder() / "1.wav"));

  // Deleting an id that has no row counts as success, so a repeated delete does no harm.
  EXPECT_TRUE(store_->delete_entry(12345));

  // A path that names a folder: the row goes, the folder stays.
  const std::int64_t other = insert_row("more");
  std::filesystem::create_directories(audio_folder() / "odd.wav");
  ASSERT_TRUE(store_->set_audio_path(other, "odd.wav"));
  ASSERT_TRUE(store_->delete_entry(other));
  EXPECT_EQ(*store_->count(std::nullopt), 0);
  EXPECT_TRUE(std::filesystem::is_directory(audio_folder() / "odd.wav"));
}

TEST_F(HistoryStoreTest, StatementFailuresComeBackAsText) {
  insert_row("words");
  // The table is dropped behind the open store, so the statements below fail inside SQLite. Insert
  // and update put the name of their step before SQLite's message, while count and delete pass the
  // message on alone.
  exec_raw("DROP TABLE transcripts;");
  EXPECT_EQ(store_->count(std::nullopt).error(), "no such table: transcripts");
  EXPECT_EQ(store_->update_text(1, "x").error(), "SQLite update: no such table: transcripts");
  NewTranscript row;
  row.status = "ok";
  EXPECT_EQ(store_->insert(row).error(), "SQLite insert: no such table: transcripts");
  EXPECT_EQ(store_->delete_entry(1).error(), "no such table: transcripts");
}

TEST_F(HistoryStoreTest, ConcurrentInsertsAllLand) {
  constexpr int kThreads = 8;
  constexpr int kRowsEach = 25;
  std::vector<std::thread> threads;
  // One list per thread, all made before the first thread starts. Each thread appends only to its
  // own list, so the test needs no lock and the store is the only thing shared.
  std::vector<std::vector<std::int64_t>> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRowsEach; ++i) {
        NewTranscript row;
        row.text = "thread words";
        row.status = "ok";
        if (auto id = store_->insert(row)) ids[t].push_back(*id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A set drops repeated ids, so its size reaches 8 * 25 = 200 only if no insert failed and no two
  // threads were given the same id. The count that follows confirms that the rows are in the table
  // as well.
  std::set<std::int64_t> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kRowsEach));
  EXPECT_EQ(*store_->count("thread"), kThreads * kRowsEach);
}

// The result stays within 1 to 36500 days. The last two inputs guard against a conversion to
// signed before the clamp: UINT64_MAX would turn into -1 and 2^63 into the lowest 64-bit number,
// and both would then end at 1 instead of 36500.
TEST(RetentionDaysForPrune, ClampsTheSetting) {
  EXPECT_EQ(retention_days_for_prune(0), 1);
  EXPECT_EQ(retention_days_for_prune(2), 2);
  EXPECT_EQ(retention_days_for_prune(36500), 36500);
  EXPECT_EQ(retention_days_for_prune(36501), 36500);
  EXPECT_EQ(retention_days_for_prune(UINT64_MAX), 36500);
  EXPECT_EQ(retention_days_for_prune(std::uint64_t{1} << 63), 36500);
}

}  // namespace
}  // namespace vo::test
