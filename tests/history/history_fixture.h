#pragma once
// A history store on a fresh data folder of its own, with a clock the test sets, and a second,
// raw SQLite connection to the same file for setting up rows the store itself would never write.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/time_text.h"
#include "history/history_store.h"
#include "support/temp_dir.h"

namespace vo::test {

inline UtcTime utc(std::chrono::sys_days day, std::chrono::nanoseconds time_of_day = {}) {
  return UtcTime(day) + time_of_day;
}

// Runs SQL on its own connection to `file`; fails the test on an error.
inline void exec_raw_sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string error = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = open_store(); }

  std::unique_ptr<HistoryStore> open_store() {
    auto store = HistoryStore::open(options());
    EXPECT_TRUE(store) << (store ? "" : store.error());
    return store ? std::move(*store) : nullptr;
  }

  HistoryStore::Options options() {
    HistoryStore::Options options;
    options.data_folder = [folder = data_.path()] { return folder; };
    options.clock = [this] { return now_; };
    return options;
  }

  std::filesystem::path db_file() const { return data_ / "history.db"; }
  std::filesystem::path audio_folder() const { return data_ / "audio"; }
  void exec_raw(const std::string& sql) { exec_raw_sql(db_file(), sql); }

  std::int64_t insert_row(std::string text, std::string status = "ok",
                          std::optional<std::string> error = std::nullopt) {
    NewTranscript row;
    row.text = std::move(text);
    row.status = std::move(status);
    row.error = std::move(error);
    auto id = store_->insert(row);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id ? *id : 0;
  }

  TempDir data_;
  UtcTime now_ =
      utc(std::chrono::sys_days{std::chrono::year(2025) / 3 / 5}, std::chrono::hours(12));
  std::unique_ptr<HistoryStore> store_;
};

}  // namespace vo::test
