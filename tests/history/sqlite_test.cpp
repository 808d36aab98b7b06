/*
 * Exercises the SQLite wrapper against database files in temporary directories, from opening and
 * preparing to binding, stepping and typed reads. The fixture leaves one statement standing on a
 * single row, and its tests read the columns of that row without stepping again. The other tests
 * open a database of their own. Failures come back inside the result, so the tests compare the
 * error text as well as the outcome.
 */
#include "history/sqlite.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace vo::sqlite {
namespace {

// One row holding a value of every kind, read with every typed read.
class SqliteReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Database::open_read_write(dir_ / "t.db");
    ASSERT_TRUE(db) << db.error();
    db_.emplace(std::move(*db));
    // The order of these columns is the order of Column below. The cast keeps the byte ff as it
    // is, which gives a value SQLite calls text although it is not valid UTF-8.
    auto statement = db_->prepare(
        "SELECT 7 AS i, 2.5 AS r, 'text' AS t, x'00ff' AS b, NULL AS n, CAST(x'ff' AS TEXT) AS "
        "bad");
    ASSERT_TRUE(statement) << statement.error();
    statement_.emplace(std::move(*statement));
    auto row = statement_->step();
    // The outer value says that the step succeeded, the inner one that it produced a row.
    ASSERT_TRUE(row && *row);
  }

  // Members are destroyed in reverse order: the statement goes before its database, and the
  // database before the directory that holds its file.
  test::TempDir dir_;
  std::optional<Database> db_;
  std::optional<Statement> statement_;
};

enum Column { kInteger, kReal, kText, kBlob, kNull, kBadUtf8 };

TEST_F(SqliteReadTest, ReadsAcceptOnlyTheirKinds) {
  struct Case {
    const char* name;
    int column;
    bool int64_ok, optional_int64_ok, double_ok, text_ok, optional_text_ok;
  };
  // An integer also reads as a double, but 2.5 does not read as an integer. NULL passes only
  // through the optional reads, and those still refuse a value of the wrong kind.
  const Case cases[] = {
      {"integer", kInteger, true, true, true, false, false},
      {"real", kReal, false, false, true, false, false},
      {"text", kText, false, false, false, true, true},
      {"blob", kBlob, false, false, false, false, false},
      {"null", kNull, false, true, false, false, true},
      {"text that is not UTF-8", kBadUtf8, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statement_->read_int64(c.column).has_value(), c.int64_ok);
    EXPECT_EQ(statement_->read_optional_int64(c.column).has_value(), c.optional_int64_ok);
    EXPECT_EQ(statement_->read_double(c.column).has_value(), c.double_ok);
    EXPECT_EQ(statement_->read_text(c.column).has_value(), c.text_ok);
    EXPECT_EQ(statement_->read_optional_text(c.column).has_value(), c.optional_text_ok);
  }
}

TEST_F(SqliteReadTest, ValuesAndErrorTexts) {
  EXPECT_EQ(*statement_->read_int64(kInteger), 7);
  EXPECT_EQ(*statement_->read_double(kInteger), 7.0);
  EXPECT_EQ(*statement_->read_double(kReal), 2.5);
  EXPECT_EQ(*statement_->read_text(kText), "text");
  // The star takes the successful result; the nullopt inside it stands for NULL. A failed read
  // would have no value to take.
  EXPECT_EQ(*statement_->read_optional_text(kNull), std::nullopt);
  EXPECT_EQ(*statement_->read_optional_int64(kNull), std::nullopt);
  EXPECT_EQ(statement_->read_int64(kReal).error(), "Invalid column type Real at index: 1, name: r");
  EXPECT_EQ(statement_->read_text(kNull).error(), "Invalid column type Null at index: 4, name: n");
  EXPECT_EQ(statement_->read_text(kBadUtf8).error(), "Invalid UTF-8 text at index: 5, name: bad");
}

TEST(SqliteTest, BindsArePositionalAndTextIsNeverSql) {
  test::TempDir dir;
  auto db = Database::open_read_write(dir / "t.db");
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t (a TEXT, b INTEGER);"));
  // The placeholders are numbered against the column order, so bind index 1 must reach b and index
  // 2 must reach a.
  auto insert = db->prepare("INSERT INTO t (a, b) VALUES (?2, ?1)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, std::int64_t{5}));
  ASSERT_TRUE(insert->bind(2, std::string_view("x'); DROP TABLE t; --")));
  ASSERT_TRUE(insert->run());
  EXPECT_EQ(db->changes(), 1);
  EXPECT_EQ(db->last_insert_rowid(), 1);

  auto select = db->prepare("SELECT a, b FROM t");
  ASSERT_TRUE(select);
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(*select->read_text(0), "x'); DROP TABLE t; --");
  EXPECT_EQ(*select->read_int64(1), 5);
  EXPECT_FALSE(*select->step());
}

TEST(SqliteTest, ErrorsCarryTheDatabaseText) {
  test::TempDir dir;
  auto db = Database::open_read_write(dir / "t.db");
  ASSERT_TRUE(db);
  auto missing = db->prepare("SELECT * FROM nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such table: nowhere");
  // The first statement of the batch creates the table, so the error comes from the second.
  EXPECT_EQ(db->execute_batch("CREATE TABLE t (a); CREATE TABLE t (a);").error(),
            "table t already exists");

  // A failure of the file underneath also gives the system's reason.
  auto in_a_folder = Database::open_read_write(dir.path());
  ASSERT_FALSE(in_a_folder);
  EXPECT_EQ(in_a_folder.error(), "unable to open database file: Is a directory (os error 21)");
  // A directory under the name of SQLite's rollback journal keeps the journal from being opened,
  // so the next write fails.
  std::filesystem::create_directory(dir / "t.db-journal");
  EXPECT_EQ(db->execute_batch("CREATE TABLE u (a);").error(),
            "disk I/O error: Is a directory (os error 21)");
}

}  // namespace
}  // namespace vo::sqlite
