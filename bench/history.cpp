// The history store against the same statements run straight through the SQLite C API, on a
// history of 100,000 rows. Each store benchmark also times the bare statement in the same loop and
// reports `bare_us` and `ratio` (store time / bare time). The newest 20 rows keep a recording, as
// after a normal day's use; `list_page` tests each of its rows' file (the `canRetry` flag), which
// the bare statement does not.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "common/time_text.h"
#include "history/history_store.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100'000;
constexpr int kRowsWithAudio = 20;
constexpr std::int64_t kPageSize = 20;    // the History page's size
constexpr const char* kSearch = "zebra";  // in one row of 97

constexpr const char* kListAll =
    "SELECT id, created_at, text, duration_ms, model, language, source, bytes, status, error, "
    "audio_path\nFROM transcripts\nORDER BY created_at DESC\nLIMIT ?1 OFFSET ?2";
constexpr const char* kListSearch =
    "SELECT id, created_at, text, duration_ms, model, language, source, bytes, status, error, "
    "audio_path\nFROM transcripts\nWHERE text LIKE ?1 OR IFNULL(error, '') LIKE ?1\nORDER BY "
    "created_at DESC\nLIMIT ?2 OFFSET ?3";
constexpr const char* kCountAll = "SELECT COUNT(*) FROM transcripts";
constexpr const char* kCountSearch =
    "SELECT COUNT(*) FROM transcripts\nWHERE text LIKE ?1 OR IFNULL(error, '') LIKE ?1";

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "history bench: %s failed\n", what);
    std::exit(1);
  }
}

// One history of kRows rows shared by every benchmark, plus the store and a bare connection on it.
struct Fixture {
  vo::test::TempDir folder;
  std::unique_ptr<vo::HistoryStore> store;
  sqlite3* bare = nullptr;

  Fixture() {
    store = open_store(folder.path());
    fill();
    check(sqlite3_open_v2((folder / "history.db").c_str(), &bare,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "bare open");
  }

  ~Fixture() {
    store.reset();
    sqlite3_close(bare);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  static std::unique_ptr<vo::HistoryStore> open_store(const std::filesystem::path& data) {
    vo::HistoryStore::Options options;
    options.data_folder = [data] { return data; };
    auto opened = vo::HistoryStore::open(options);
    check(opened.has_value(), "store open");
    return std::move(*opened);
  }

  void fill() {
    sqlite3* db = nullptr;
    check(sqlite3_open((folder / "history.db").c_str(), &db) == SQLITE_OK, "fill open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO transcripts (created_at, text, duration_ms, model, language, "
                       "source, bytes, status, error, audio_path) VALUES (?1, ?2, ?3, ?4, 'en', "
                       "'ptt', ?5, ?6, ?7, ?8)",
                       -1, &insert, nullptr);
    static const char* const kWords[] = {"please", "send",    "the",    "report", "to",
                                         "Maria",  "before",  "Friday", "and",    "check",
                                         "the",    "numbers", "again",  "thanks", "meeting"};
    const vo::UtcTime start = vo::UtcTime(std::chrono::sys_days{std::chrono::year(2024) / 1 / 1});
    std::uint32_t seed = 12345;
    for (int i = 0; i < kRows; ++i) {
      std::string text;
      const int words = 6 + i % 20;
      for (int w = 0; w < words; ++w) {
        seed = seed * 1664525u + 1013904223u;
        if (!text.empty()) text += ' ';
        text += kWords[(seed >> 16) % std::size(kWords)];
      }
      if (i % 97 == 0) text += " zebra";
      const bool failed = i % 50 == 0;
      const std::string created = vo::format_rfc3339_utc(start + std::chrono::seconds(i * 300));
      const bool with_audio = i >= kRows - kRowsWithAudio;
      const std::string audio = std::to_string(i + 1) + ".wav";
      sqlite3_bind_text(insert, 1, created.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, failed ? "" : text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, 1000 + i % 9000);
      sqlite3_bind_text(insert, 4, "gpt-4o-mini-transcribe", -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 5, 9000 + i % 7000);
      sqlite3_bind_text(insert, 6, failed ? "error" : "ok", -1, SQLITE_STATIC);
      if (failed) {
        sqlite3_bind_text(insert, 7, "Could not reach OpenAI", -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_null(insert, 7);
      }
      if (with_audio) {
        sqlite3_bind_text(insert, 8, audio.c_str(), -1, SQLITE_TRANSIENT);
        std::ofstream(folder / "audio" / audio) << "RIFF";
      } else {
        sqlite3_bind_null(insert, 8);
      }
      check(sqlite3_step(insert) == SQLITE_DONE, "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    sqlite3_close(db);
  }

  // The bare listing: prepare, bind, step and read every column, finalize.
  std::size_t bare_list(const char* search, std::int64_t offset) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(bare, search ? kListSearch : kListAll, -1, &statement, nullptr);
    int next = 1;
    std::string pattern;
    if (search) {
      pattern = std::string("%") + search + "%";
      sqlite3_bind_text(statement, next++, pattern.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(statement, next++, kPageSize);
    sqlite3_bind_int64(statement, next++, offset);
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int column = 0; column < 11; ++column) {
        if (sqlite3_column_type(statement, column) == SQLITE_TEXT) {
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
          benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_int64(statement, column));
        }
      }
    }
    sqlite3_finalize(statement);
    return bytes;
  }

  std::int64_t bare_count(const char* search) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(bare, search ? kCountSearch : kCountAll, -1, &statement, nullptr);
    std::string pattern;
    if (search) {
      pattern = std::string("%") + search + "%";
      sqlite3_bind_text(statement, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    }
    std::int64_t count = 0;
    if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
  }
};

Fixture& fixture() {
  static Fixture instance;  // removed with its folder at exit
  return instance;
}

// Times `store_call` and `bare_call` alternately; the benchmark's own time is the store's.
template <typename StoreCall, typename BareCall>
void compare(benchmark::State& state, StoreCall store_call, BareCall bare_call) {
  Clock::duration store_total{};
  Clock::duration bare_total{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    store_call();
    const auto t1 = Clock::now();
    bare_call();
    const auto t2 = Clock::now();
    store_total += t1 - t0;
    bare_total += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double store_us = std::chrono::duration<double, std::micro>(store_total).count();
  const double bare_us = std::chrono::duration<double, std::micro>(bare_total).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_us"] = bare_us / n;
  state.counters["ratio"] = bare_us > 0 ? store_us / bare_us : 0.0;
}

void BM_ListPage_Newest(benchmark::State& state) {
  Fixture& f = fixture();
  compare(
      state,
      [&] {
        auto page = f.store->list_page(std::nullopt, kPageSize, 0);
        check(page && page->size() == kPageSize, "list_page");
      },
      [&] { benchmark::DoNotOptimize(f.bare_list(nullptr, 0)); });
}

void BM_ListPage_Older(benchmark::State& state) {
  Fixture& f = fixture();
  compare(
      state,
      [&] {
        auto page = f.store->list_page(std::nullopt, kPageSize, 1000);
        check(page && page->size() == kPageSize, "list_page");
      },
      [&] { benchmark::DoNotOptimize(f.bare_list(nullptr, 1000)); });
}

void BM_ListPage_Search(benchmark::State& state) {
  Fixture& f = fixture();
  compare(
      state,
      [&] {
        auto page = f.store->list_page(kSearch, kPageSize, 0);
        check(page && page->size() == kPageSize, "list_page search");
      },
      [&] { benchmark::DoNotOptimize(f.bare_list(kSearch, 0)); });
}

void BM_Count(benchmark::State& state) {
  Fixture& f = fixture();
  compare(
      state,
      [&] {
        auto total = f.store->count(std::nullopt);
        check(total && *total == kRows, "count");
      },
      [&] { benchmark::DoNotOptimize(f.bare_count(nullptr)); });
}

void BM_Count_Search(benchmark::State& state) {
  Fixture& f = fixture();
  compare(
      state,
      [&] {
        auto total = f.store->count(kSearch);
        check(total && *total > 0, "count search");
      },
      [&] { benchmark::DoNotOptimize(f.bare_count(kSearch)); });
}

// Opening the full history against opening an empty one: the same work, because opening only
// reads the table's column list and never its rows. `ratio` is full / empty.
void BM_Open(benchmark::State& state) {
  Fixture& f = fixture();
  vo::test::TempDir empty;
  Fixture::open_store(empty.path());
  compare(
      state, [&] { benchmark::DoNotOptimize(Fixture::open_store(f.folder.path())); },
      [&] { benchmark::DoNotOptimize(Fixture::open_store(empty.path())); });
}

BENCHMARK(BM_ListPage_Newest)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPage_Older)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPage_Search)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Count)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Count_Search)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
