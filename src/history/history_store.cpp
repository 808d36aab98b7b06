/*
 * Keeps the transcripts in one SQLite table and their recordings as files in an audio folder, tied
 * together by the file name in audio_path. open prepares folders, file and columns before a store
 * exists; after that the methods here prepare, bind and step their statements inside a callback
 * handed to locked. Reads turn rows into TranscriptRow through row_to_record, which also looks in
 * the audio folder to decide whether a retry is possible. Failures travel back as Result or Status
 * values, while a read that finds no row gives an empty optional instead. File removal stays
 * outside the database callback and follows it.
 */
#include "history/history_store.h"

#include <algorithm>
#include <utility>

#include "common/unicode.h"
#include "history/private_files.h"

namespace vo {

namespace {

// The table as first released; later columns are added by the migrations below, so that an old
// file and a new one end with the same columns in the same order.
constexpr const char* kSchemaBatch =
    "CREATE TABLE IF NOT EXISTS transcripts (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  created_at TEXT NOT NULL,\n"
    "  text TEXT NOT NULL,\n"
    "  duration_ms INTEGER,\n"
    "  model TEXT,\n"
    "  language TEXT,\n"
    "  source TEXT,\n"
    "  bytes INTEGER,\n"
    "  status TEXT NOT NULL,\n"
    "  error TEXT,\n"
    "  audio_path TEXT\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_transcripts_created ON transcripts(created_at DESC);";

constexpr std::string_view kTableInfo = "PRAGMA table_info(transcripts)";
constexpr const char* kAddAudioPath = "ALTER TABLE transcripts ADD COLUMN audio_path TEXT";
// SQLite accepts a NOT NULL column in ADD COLUMN only with a non-NULL default; the 0 also becomes
// the value of the rows already present.
constexpr const char* kAddPolishCost =
    "ALTER TABLE transcripts ADD COLUMN polish_cost_usd REAL NOT NULL DEFAULT 0";

constexpr std::string_view kInsert =
    "INSERT INTO transcripts\n"
    "(created_at, text, duration_ms, model, language, source, bytes, status, error, audio_path, "
    "polish_cost_usd)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// ?1 stands in two places but is bound once. IFNULL lets a row without an error compare as empty
// text instead of NULL. Sorting by created_at as text gives time order because the stored form is
// fixed.
constexpr std::string_view kListSearch =
    "SELECT id, created_at, text, duration_ms, model, language, source, bytes, status, error, "
    "audio_path\n"
    "FROM transcripts\n"
    "WHERE text LIKE ?1 OR IFNULL(error, '') LIKE ?1\n"
    "ORDER BY created_at DESC\n"
    "LIMIT ?2 OFFSET ?3";
constexpr std::string_view kListAll =
    "SELECT id, created_at, text, duration_ms, model, language, source, bytes, status, error, "
    "audio_path\n"
    "FROM transcripts\n"
    "ORDER BY created_at DESC\n"
    "LIMIT ?1 OFFSET ?2";
constexpr std::string_view kCountSearch =
    "SELECT COUNT(*) FROM transcripts\n"
    "WHERE text LIKE ?1 OR IFNULL(error, '') LIKE ?1";
constexpr std::string_view kCountAll = "SELECT COUNT(*) FROM transcripts";
constexpr std::string_view kGet =
    "SELECT id, created_at, text, duration_ms, model, language, source, bytes, status, error, "
    "audio_path\n"
    "FROM transcripts WHERE id = ?1";
// An 'ok' row with empty text is passed over, so an older row with text can be the answer.
constexpr std::string_view kLastOkText =
    "SELECT text FROM transcripts\n"
    "WHERE status = 'ok' AND text != ''\n"
    "ORDER BY created_at DESC LIMIT 1";
constexpr std::string_view kAudioPath = "SELECT audio_path FROM transcripts WHERE id = ?1";
constexpr std::string_view kSetAudioPath = "UPDATE transcripts SET audio_path = ?1 WHERE id = ?2";
// Only status and error change; the text and the recording's name stay, so the row can still be
// retried.
constexpr std::string_view kSetError =
    "UPDATE transcripts SET status = 'error', error = ?1 WHERE id = ?2";
constexpr std::string_view kUpdateText = "UPDATE transcripts SET text = ?1 WHERE id = ?2";
// COALESCE keeps the stored model when ?2 is NULL, and the error of the failed attempt is cleared
// together with the status.
constexpr std::string_view kCompleteRetry =
    "UPDATE transcripts\n"
    "SET text = ?1, status = 'ok', error = NULL, model = COALESCE(?2, model)\n"
    "WHERE id = ?3";
constexpr std::string_view kDelete = "DELETE FROM transcripts WHERE id = ?1";

constexpr std::string_view kNotFound = "Not found";

constexpr std::int64_t kMinPageSize = 1;
constexpr std::int64_t kMaxPageSize = 100;

// Columns of the row listing, in statement order.
enum RowColumn : int {
  // These numbers index the results of kListSearch, kListAll and kGet alike, so a change to one
  // column list must be made in all three and here. polish_cost_usd is stored but not selected by
  // them.
  kId = 0,
  kCreatedAt,
  kText,
  kDurationMs,
  kModel,
  kLanguage,
  kSource,
  kBytes,
  kStatus,
  kError,
  kAudioPathColumn,
};

std::string with_prefix(std::string_view prefix, const std::string& error) {
  std::string text(prefix);
  text += error;
  return text;
}

// The LIKE pattern of a search, or none when the search is absent or blank.
std::optional<std::string> search_pattern(std::optional<std::string_view> search) {
  if (!search) return std::nullopt;
  // A search for "  abc " becomes "%abc%", which matches the word anywhere in a text. A blank
  // search gives no pattern, so the callers fall back to the statements without a WHERE clause.
  const std::string_view trimmed = trim_white_space(*search);
  if (trimmed.empty()) return std::nullopt;
  std::string pattern;
  pattern.reserve(trimmed.size() + 2);
  pattern += '%';
  pattern += trimmed;
  pattern += '%';
  return pattern;
}

// The column names PRAGMA table_info reports; a name that cannot be read is skipped.
Result<std::vector<std::string>> column_names(sqlite::Database& db) {
  auto statement = db.prepare(kTableInfo);
  if (!statement) return fail(std::move(statement.error()));
  std::vector<std::string> names;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    // table_info reports the column's position in result column 0 and its name in column 1.
    constexpr int kNameColumn = 1;
    if (auto name = statement->read_text(kNameColumn)) names.push_back(std::move(*name));
  }
  return names;
}

Status add_column_when_missing(sqlite::Database& db, std::string_view column,
                               const char* alter_statement) {
  // SQLite has no "IF NOT EXISTS" for ADD COLUMN and refuses a duplicate, so the present columns
  // are read first. That makes the step repeatable at every opening.
  auto names = column_names(db);
  if (!names) return fail(std::move(names.error()));
  if (std::find(names->begin(), names->end(), column) != names->end()) return ok();
  if (auto altered = db.execute_batch(alter_statement); !altered) {
    return fail(with_prefix("SQLite alter: ", altered.error()));
  }
  return ok();
}

}  // namespace

std::int64_t retention_days_for_prune(std::uint64_t audio_retention_days) {
  // Both limits are applied while the value is still unsigned; casting first could turn a huge
  // setting negative. 0 becomes 1, 7 stays 7, and the largest 64-bit value becomes
  // kMaxRetentionDays. prune_audio itself accepts 0, so the minimum of one day comes from here.
  const std::uint64_t at_least_one = std::max<std::uint64_t>(audio_retention_days, 1);
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(at_least_one, static_cast<std::uint64_t>(kMaxRetentionDays)));
}

HistoryStore::HistoryStore(Options options, sqlite::Database db)
    : options_(std::move(options)), db_(std::move(db)) {}

Result<std::unique_ptr<HistoryStore>> HistoryStore::open(Options options) {
  // The callable is used a few lines below to find the folder, so a missing one is refused first.
  // A missing clock, by contrast, has a default.
  if (!options.data_folder) return fail("History store: no data folder given");
  if (!options.clock) options.clock = utc_now;

  const std::filesystem::path folder = options.data_folder();
  const std::filesystem::path file = folder / kHistoryFileName;
  // The data folder comes first because the audio folder and the database file both lie inside it.
  if (auto made = create_data_folder(folder); !made) return fail(made.error());
  if (auto made = create_private_folders(folder / kAudioFolderName); !made) {
    return fail(made.error());
  }
  // SQLite would create the file readable by everyone; make it private first.
  if (auto made = create_private_file_if_missing(file); !made) {
    return fail(with_prefix("SQLite open: ", made.error()));
  }
  auto db = sqlite::Database::open_read_write(file);
  if (!db) return fail(with_prefix("SQLite open: ", db.error()));

  // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, whatever its columns, which is
  // why the two column checks must follow.
  if (auto created = db->execute_batch(kSchemaBatch); !created) {
    return fail(with_prefix("SQLite migrate: ", created.error()));
  }
  // This adds something only to a file whose table was made without audio_path; kSchemaBatch
  // already gives it to a new one. It must run before the next step, or such a file would get the
  // two columns in the opposite order.
  if (auto added = add_column_when_missing(*db, "audio_path", kAddAudioPath); !added) {
    return fail(std::move(added.error()));
  }
  // A new file gets this column here too, since kSchemaBatch does not contain it.
  if (auto added = add_column_when_missing(*db, "polish_cost_usd", kAddPolishCost); !added) {
    return fail(std::move(added.error()));
  }
  // The store is built only after every step above has succeeded, so a caller never receives one
  // whose table lacks a column.
  return std::unique_ptr<HistoryStore>(new HistoryStore(std::move(options), std::move(*db)));
}

Result<std::int64_t> HistoryStore::insert(const NewTranscript& row) {
  // The store stamps the row itself; NewTranscript's caller does not supply the time that lists
  // and pruning go by.
  const std::string created_at = format_rfc3339_utc(now());
  return locked([&](sqlite::Database& db) -> Result<std::int64_t> {
    auto insert_error = [](const std::string& error) {
      return fail(with_prefix("SQLite insert: ", error));
    };
    auto statement = db.prepare(kInsert);
    if (!statement) return insert_error(statement.error());
    // The positions follow the column list of kInsert. All eleven binds run before any is checked,
    // and the loop then reports the first that failed. A missing cost is stored as 0.0 because its
    // column is NOT NULL.
    const Status bound[] = {
        statement->bind(1, std::string_view(created_at)),
        statement->bind(2, std::string_view(row.text)),
        statement->bind(3, row.duration_ms),
        statement->bind(4, row.model),
        statement->bind(5, row.language),
        statement->bind(6, row.source),
        statement->bind(7, row.bytes),
        statement->bind(8, std::string_view(row.status)),
        statement->bind(9, row.error),
        statement->bind(10, row.audio_file_name),
        statement->bind(11, row.polish_cost_usd.value_or(0.0)),
    };
    for (const Status& status : bound) {
      if (!status) return insert_error(status.error());
    }
    if (auto ran = statement->run(); !ran) return insert_error(ran.error());
    // SQLite reports the latest insert of the connection, so the id is read in the same callback,
    // before another insert can replace it.
    return db.last_insert_rowid();
  });
}

Result<TranscriptRow> HistoryStore::row_to_record(const sqlite::Statement& statement,
                                                  FolderProbe& audio_folder) {
  TranscriptRow record;
  // The statement must stand on a row and list its columns in RowColumn order. Columns that may be
  // NULL go through the optional reads; id, created_at, text and status use the plain ones. One
  // unreadable column fails the whole record, so no partly filled row is returned.
  auto audio = statement.read_optional_text(kAudioPathColumn);
  if (!audio) return fail(std::move(audio.error()));
  record.audioPath = std::move(*audio);
  // canRetry reflects the folder at this moment, not a stored flag: the row must name a recording
  // and that name must be a regular file. A NULL or empty name stops the test before the folder is
  // asked. audioPath itself keeps the stored name even when the file is gone.
  record.canRetry = record.audioPath && !record.audioPath->empty() &&
                    audio_folder.is_regular_file(*record.audioPath);

  auto id = statement.read_int64(kId);
  if (!id) return fail(std::move(id.error()));
  record.id = *id;
  auto created_at = statement.read_text(kCreatedAt);
  if (!created_at) return fail(std::move(created_at.error()));
  record.createdAt = std::move(*created_at);
  auto text = statement.read_text(kText);
  if (!text) return fail(std::move(text.error()));
  record.text = std::move(*text);
  auto duration = statement.read_optional_int64(kDurationMs);
  if (!duration) return fail(std::move(duration.error()));
  record.durationMs = *duration;
  auto model = statement.read_optional_text(kModel);
  if (!model) return fail(std::move(model.error()));
  record.model = std::move(*model);
  auto language = statement.read_optional_text(kLanguage);
  if (!language) return fail(std::move(language.error()));
  record.language = std::move(*language);
  auto source = statement.read_optional_text(kSource);
  if (!source) return fail(std::move(source.error()));
  record.source = std::move(*source);
  auto bytes = statement.read_optional_int64(kBytes);
  if (!bytes) return fail(std::move(bytes.error()));
  record.bytes = *bytes;
  auto status = statement.read_text(kStatus);
  if (!status) return fail(std::move(status.error()));
  record.status = std::move(*status);
  auto error = statement.read_optional_text(kError);
  if (!error) return fail(std::move(error.error()));
  record.error = std::move(*error);
  return record;
}

Result<std::vector<TranscriptRow>> HistoryStore::list_page(std::optional<std::string_view> search,
                                                           std::int64_t limit,
                                                           std::int64_t offset) {
  const std::optional<std::string> pattern = search_pattern(search);
  // SQLite takes a negative LIMIT as no limit at all, so the size is forced into 1 to 100: 0 gives
  // 1 row, 500 gives 100. A negative offset starts at the first row.
  const std::int64_t page_size = std::clamp(limit, kMinPageSize, kMaxPageSize);
  const std::int64_t first = std::max<std::int64_t>(offset, 0);
  // One probe serves all rows of the page.
  FolderProbe audio(audio_folder());
  return locked([&](sqlite::Database& db) -> Result<std::vector<TranscriptRow>> {
    auto statement = db.prepare(pattern ? kListSearch : kListAll);
    if (!statement) return fail(std::move(statement.error()));
    // The parameter numbers shift with the statement: with a pattern it is ?1 and the page takes
    // ?2 and ?3; without one the page takes ?1 and ?2.
    int next = 1;
    if (pattern) {
      if (auto b = statement->bind(next++, std::string_view(*pattern)); !b) return fail(b.error());
    }
    if (auto b = statement->bind(next++, page_size); !b) return fail(b.error());
    if (auto b = statement->bind(next++, first); !b) return fail(b.error());

    std::vector<TranscriptRow> rows;
    rows.reserve(static_cast<std::size_t>(page_size));
    for (;;) {
      auto row = statement->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) break;
      auto record = row_to_record(*statement, audio);
      // One row that cannot be read fails the whole page rather than being left out.
      if (!record) return fail(std::move(record.error()));
      rows.push_back(std::move(*record));
    }
    return rows;
  });
}

Result<std::int64_t> HistoryStore::count(std::optional<std::string_view> search) {
  // The pattern and the WHERE clause are the same as in list_page, so the count covers the rows
  // that its pages walk through.
  const std::optional<std::string> pattern = search_pattern(search);
  return locked([&](sqlite::Database& db) -> Result<std::int64_t> {
    auto statement = db.prepare(pattern ? kCountSearch : kCountAll);
    if (!statement) return fail(std::move(statement.error()));
    if (pattern) {
      if (auto b = statement->bind(1, std::string_view(*pattern)); !b) return fail(b.error());
    }
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    // COUNT(*) yields a row even for an empty table; the zero only covers a step that returns
    // none.
    if (!*row) return std::int64_t{0};
    return statement->read_int64(0);
  });
}

Result<std::optional<TranscriptRow>> HistoryStore::get(std::int64_t id) {
  FolderProbe audio(audio_folder());
  return locked([&](sqlite::Database& db) -> Result<std::optional<TranscriptRow>> {
    auto statement = db.prepare(kGet);
    if (!statement) return fail(std::move(statement.error()));
    if (auto b = statement->bind(1, id); !b) return fail(b.error());
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    // An unknown id is a success with an empty optional, so callers can tell it from a database
    // failure.
    if (!*row) return std::optional<TranscriptRow>{};
    auto record = row_to_record(*statement, audio);
    if (!record) return fail(std::move(record.error()));
    return std::optional<TranscriptRow>(std::move(*record));
  });
}

Result<std::optional<std::string>> HistoryStore::last_ok_text() {
  return locked([&](sqlite::Database& db) -> Result<std::optional<std::string>> {
    auto statement = db.prepare(kLastOkText);
    if (!statement) return fail(std::move(statement.error()));
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    // No row means that no successful transcript with text exists, which is not an error.
    if (!*row) return std::optional<std::string>{};
    auto text = statement->read_text(0);
    if (!text) return fail(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
  });
}

Result<std::optional<std::filesystem::path>> HistoryStore::audio_path(std::int64_t id) {
  auto name = locked([&](sqlite::Database& db) -> Result<std::optional<std::string>> {
    auto statement = db.prepare(kAudioPath);
    if (!statement) return fail(std::move(statement.error()));
    if (auto b = statement->bind(1, id); !b) return fail(b.error());
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<std::string>{};
    return statement->read_optional_text(0);
  });
  if (!name) return fail(std::move(name.error()));
  // An unknown id, a NULL name and an empty name all come out as "no recording". The empty case
  // matters: joining it to the folder would give the path of the audio folder itself.
  if (!*name || (*name)->empty()) return std::optional<std::filesystem::path>{};
  // The path is built from the stored name without looking at the disk, so the file may no longer
  // exist.
  return std::optional<std::filesystem::path>(audio_folder() / **name);
}

Status HistoryStore::set_audio_path(std::int64_t id, std::optional<std::string_view> file_name) {
  return locked([&](sqlite::Database& db) -> Status {
    // prune_audio passes std::nullopt here to release a recording. The number of changed rows is
    // not checked, so an unknown id is not reported as it is in update_text.
    auto statement = db.prepare(kSetAudioPath);
    if (!statement) return fail(std::move(statement.error()));
    if (auto b = statement->bind(1, file_name); !b) return fail(b.error());
    if (auto b = statement->bind(2, id); !b) return fail(b.error());
    return statement->run();
  });
}

Status HistoryStore::set_error(std::int64_t id, std::string_view error) {
  return locked([&](sqlite::Database& db) -> Status {
    // A row marked this way also drops out of last_ok_text, which looks at 'ok' rows only.
    auto statement = db.prepare(kSetError);
    if (!statement) return fail(std::move(statement.error()));
    if (auto b = statement->bind(1, error); !b) return fail(b.error());
    if (auto b = statement->bind(2, id); !b) return fail(b.error());
    return statement->run();
  });
}

Status HistoryStore::update_text(std::int64_t id, std::string_view text) {
  return locked([&](sqlite::Database& db) -> Status {
    auto update_error = [](const std::string& error) {
      return fail(with_prefix("SQLite update: ", error));
    };
    auto statement = db.prepare(kUpdateText);
    if (!statement) return update_error(statement.error());
    if (auto b = statement->bind(1, text); !b) return update_error(b.error());
    if (auto b = statement->bind(2, id); !b) return update_error(b.error());
    if (auto ran = statement->run(); !ran) return update_error(ran.error());
    // An UPDATE that matches no row is no error to SQLite, so the count of changed rows reveals an
    // unknown id. Writing the same text again still counts as a change. The count belongs to the
    // latest statement and must be read before another one runs.
    if (db.changes() == 0) return fail(std::string(kNotFound));
    return ok();
  });
}

Status HistoryStore::complete_retry(std::int64_t id, std::string_view text,
                                    std::optional<std::string_view> model) {
  return locked([&](sqlite::Database& db) -> Status {
    // This reverses set_error: the row is 'ok' again and can be returned by last_ok_text.
    // created_at is untouched, so it keeps its old place in the list.
    auto statement = db.prepare(kCompleteRetry);
    if (!statement) return fail(std::move(statement.error()));
    if (auto b = statement->bind(1, text); !b) return fail(b.error());
    if (auto b = statement->bind(2, model); !b) return fail(b.error());
    if (auto b = statement->bind(3, id); !b) return fail(b.error());
    return statement->run();
  });
}

Status HistoryStore::delete_entry(std::int64_t id) {
  // The file name is stored only in the row, so it has to be fetched before the row is deleted.
  auto recording = audio_path(id);
  if (!recording) return fail(std::move(recording.error()));
  auto deleted = locked([&](sqlite::Database& db) -> Status {
    auto statement = db.prepare(kDelete);
    if (!statement) return fail(std::move(statement.error()));
    if (auto b = statement->bind(1, id); !b) return fail(b.error());
    return statement->run();
  });
  // When the delete fails, the recording stays too, and the row does not point to a file that this
  // call removed.
  if (!deleted) return deleted;
  // The outcome of the removal is not reported. A regular "*.wav" file left behind is tried again
  // by prune_audio's folder sweep once it is older than the retention period.
  if (*recording) remove_file_quietly(**recording);
  return ok();
}

}  // namespace vo
