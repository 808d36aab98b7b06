#pragma once
// A thin RAII layer over the SQLite C API: one connection (`Database`) and its prepared
// statements (`Statement`) with positional parameters and typed reads. Nothing of sqlite3.h leaks
// out of this header and its source. Neither class is thread-safe: the owner serializes all use of
// one connection and of its statements.
//
// Typed reads check the stored kind of the value: an integer read accepts INTEGER only, a text
// read TEXT only (and well-formed UTF-8), a real read REAL or INTEGER; the optional forms also
// accept NULL. Anything else fails with "Invalid column type {kind} at index: {i}, name: {name}".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vo::sqlite {

enum class ValueKind { Integer, Real, Text, Blob, Null };

std::string_view value_kind_name(ValueKind kind);

class Statement;

class Database {
 public:
  // Opens (creating when missing) the file read-write. The connection uses no SQLite mutex of its
  // own: the owner must never use it from two threads at the same time. A statement that meets a
  // lock held by another connection retries for up to kBusyTimeout before it fails.
  static constexpr std::chrono::milliseconds kBusyTimeout{5000};
  static Result<Database> open_read_write(const std::filesystem::path& file);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements separated by semicolons; rows they return are discarded.
  Status execute_batch(const std::string& sql);
  Result<Statement> prepare(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the latest INSERT, UPDATE or DELETE that completed.
  std::int64_t changes() const;
  std::string last_error() const;

 private:
  explicit Database(sqlite3* handle) : handle_(handle) {}
  sqlite3* handle_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1 (`?1` is index 1). Texts are copied by SQLite.
  Status bind(int index, std::int64_t value);
  Status bind(int index, double value);
  Status bind(int index, std::string_view value);
  Status bind_null(int index);
  Status bind(int index, const std::optional<std::int64_t>& value);
  Status bind(int index, const std::optional<std::string>& value);
  Status bind(int index, const std::optional<std::string_view>& value);

  // Advances to the next row: true when a row is ready to read, false when the statement is done.
  Result<bool> step();
  // Runs a statement that returns no rows to completion.
  Status run();

  // Reads of the current row; columns are numbered from 0.
  ValueKind kind(int column) const;
  Result<std::int64_t> read_int64(int column) const;
  Result<std::optional<std::int64_t>> read_optional_int64(int column) const;
  Result<double> read_double(int column) const;
  Result<std::string> read_text(int column) const;
  Result<std::optional<std::string>> read_optional_text(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* handle) : db_(db), handle_(handle) {}
  Status bind_result(int rc);
  std::string wrong_kind(int column) const;
  std::string_view raw_text(int column) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* handle_ = nullptr;
};

}  // namespace vo::sqlite
