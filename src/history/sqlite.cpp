/*
 * Wraps one SQLite connection and its prepared statements in move-only owners that turn SQLite
 * result codes into Status and Result values. A Database compiles SQL into a Statement; the caller
 * binds its parameters, steps through the rows and reads typed columns of the current row.
 * Statements borrow the raw connection pointer to fetch error texts, so moving the Database object
 * leaves them usable. Errors are read from the connection right after the failing call, because a
 * later call on it may replace them.
 */
#include "history/sqlite.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <climits>
#include <utility>

#include "common/os_error.h"
#include "common/utf8.h"

namespace vo::sqlite {

namespace {

// SQLITE_NULL takes the default branch.
ValueKind kind_of(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return ValueKind::Integer;
    case SQLITE_FLOAT:
      return ValueKind::Real;
    case SQLITE_TEXT:
      return ValueKind::Text;
    case SQLITE_BLOB:
      return ValueKind::Blob;
    default:
      return ValueKind::Null;
  }
}

// SQLite's own message; for a failure of the file underneath ("disk I/O error", "unable to open
// database file") also the system's reason, which says what is actually wrong with the file.
std::string error_of(sqlite3* db, int rc) {
  // SQLite gives no handle when it cannot allocate one; only the general text of the code is left
  // then.
  if (db == nullptr) return sqlite3_errstr(rc);
  std::string message = sqlite3_errmsg(db);
  // The low byte of an extended code is its primary code: 266 (a failed read) & 0xff = 10,
  // SQLITE_IOERR.
  const int primary = sqlite3_extended_errcode(db) & 0xff;
  const int system = sqlite3_system_errno(db);
  if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && system != 0) {
    message += ": " + os_error_text(system);
  }
  return message;
}

}  // namespace

std::string_view value_kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Integer:
      return "Integer";
    case ValueKind::Real:
      return "Real";
    case ValueKind::Text:
      return "Text";
    case ValueKind::Blob:
      return "Blob";
    case ValueKind::Null:
      return "Null";
  }
  // Reached only by a value outside the enumerators; with no default in the switch, a compiler can
  // warn about a kind that is not handled.
  return "Null";
}

// --- Database ---

Result<Database> Database::open_read_write(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  // CREATE makes a missing file but not a missing folder, which ends as "unable to open database
  // file".
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close.
    std::string message = error_of(handle, rc);
    sqlite3_close(handle);  // a handle is returned even on failure (or null, which is harmless)
    return fail(std::move(message));
  }
  sqlite3_extended_result_codes(handle, 1);
  // Another process reading the file (a backup, a viewer) holds its lock for moments only; waiting
  // for it is better than losing the row that was being written.
  sqlite3_busy_timeout(handle, static_cast<int>(kBusyTimeout.count()));
  return Database(handle);
}

// The source is left with a null handle, which its destructor skips, so the connection is closed
// once.
Database::Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Database::~Database() {
  // close_v2 defers the close until every statement of the connection is finalized.
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

// Stops at the first statement that fails; the ones before it keep their effect unless the batch
// runs inside a transaction.
Status Database::execute_batch(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return ok();
  // The message is SQLite's own text of the error, which error_of gives with its reason.
  sqlite3_free(message);
  return fail(error_of(handle_, rc));
}

// Compiles the first statement of the text only; the end position SQLite could report is not asked
// for, so anything after it is ignored.
Result<Statement> Database::prepare(std::string_view sql) {
  // The length is passed as an int, and it must be passed because a view need not end in a zero
  // byte.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return fail("statement too long");
  sqlite3_stmt* handle = nullptr;
  const int rc =
      sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(handle);
    return fail(error_of(handle_, rc));
  }
  // Text with nothing but spaces or comments compiles without an error and yields no statement.
  if (handle == nullptr) return fail("empty statement");
  return Statement(handle_, handle);
}

std::int64_t Database::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(handle_);
}

std::int64_t Database::changes() const {
  return sqlite3_changes64(handle_);
}

// Describes the latest SQLite call on the connection, so it has to be read before the next one.
std::string Database::last_error() const {
  return sqlite3_errmsg(handle_);
}

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), handle_(std::exchange(other.handle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the handle and then keep using it.
  if (this != &other) {
    sqlite3_finalize(handle_);
    db_ = other.db_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(handle_);
}

// Common end of the bind overloads. SQLite refuses an index outside the statement's parameters,
// such as 0, and a bind after stepping has begun; there is no reset here, so bind everything
// before the first step.
Status Statement::bind_result(int rc) {
  if (rc == SQLITE_OK) return ok();
  return fail(error_of(db_, rc));
}

Status Statement::bind(int index, std::int64_t value) {
  return bind_result(sqlite3_bind_int64(handle_, index, value));
}

Status Statement::bind(int index, double value) {
  return bind_result(sqlite3_bind_double(handle_, index, value));
}

Status Statement::bind(int index, std::string_view value) {
  return bind_result(sqlite3_bind_text64(handle_, index, value.data(), value.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_null(int index) {
  return bind_result(sqlite3_bind_null(handle_, index));
}

Status Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Status Statement::bind(int index, const std::optional<std::string>& value) {
  // The explicit view picks the string_view overload; a plain std::string converts equally well to
  // the optional ones, and the call would be ambiguous.
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Status Statement::bind(int index, const std::optional<std::string_view>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

// A lock still held after the busy timeout arrives here as an error, like any other code besides
// ROW and DONE.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(handle_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_of(db_, rc));
}

// Steps until DONE and drops rows on the way, since a statement that stops at a row has not
// completed.
Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return ok();
  }
}

ValueKind Statement::kind(int column) const {
  return kind_of(sqlite3_column_type(handle_, column));
}

std::string Statement::wrong_kind(int column) const {
  const char* name = sqlite3_column_name(handle_, column);
  return fmt::format("Invalid column type {} at index: {}, name: {}", value_kind_name(kind(column)),
                     column, name != nullptr ? name : "");
}

std::string_view Statement::raw_text(int column) const {
  // The order matters: sqlite3_column_text may convert the value to UTF-8, and the byte count must
  // be that of the converted text. The view lasts until the next step or the end of the statement.
  const auto* bytes = sqlite3_column_text(handle_, column);
  const int size = sqlite3_column_bytes(handle_, column);
  if (bytes == nullptr) return {};
  return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)};
}

Result<std::int64_t> Statement::read_int64(int column) const {
  // Without the check SQLite would convert silently, reading the text "12abc" as 12.
  if (kind(column) != ValueKind::Integer) return fail(wrong_kind(column));
  return sqlite3_column_int64(handle_, column);
}

Result<std::optional<std::int64_t>> Statement::read_optional_int64(int column) const {
  // NULL is tested first because read_int64 rejects it.
  if (kind(column) == ValueKind::Null) return std::optional<std::int64_t>{};
  auto value = read_int64(column);
  if (!value) return fail(std::move(value.error()));
  return std::optional<std::int64_t>(*value);
}

Result<double> Statement::read_double(int column) const {
  const ValueKind k = kind(column);
  if (k == ValueKind::Real) return sqlite3_column_double(handle_, column);
  // An expression such as IFNULL(x, 0) yields the INTEGER 0 in a column that otherwise holds REAL
  // values.
  if (k == ValueKind::Integer) return static_cast<double>(sqlite3_column_int64(handle_, column));
  return fail(wrong_kind(column));
}

Result<std::string> Statement::read_text(int column) const {
  if (kind(column) != ValueKind::Text) return fail(wrong_kind(column));
  const std::string_view text = raw_text(column);
  // SQLite stores text bytes without checking their encoding, so malformed ones can come back from
  // the file.
  if (!is_valid_utf8(text)) {
    const char* name = sqlite3_column_name(handle_, column);
    return fail(fmt::format("Invalid UTF-8 text at index: {}, name: {}", column,
                            name != nullptr ? name : ""));
  }
  // The copy outlives the row; the view does not.
  return std::string(text);
}

Result<std::optional<std::string>> Statement::read_optional_text(int column) const {
  if (kind(column) == ValueKind::Null) return std::optional<std::string>{};
  auto value = read_text(column);
  if (!value) return fail(std::move(value.error()));
  return std::optional<std::string>(std::move(*value));
}

}  // namespace vo::sqlite
