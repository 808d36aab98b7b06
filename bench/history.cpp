// The history store against the same statements run straight through the SQLite C API, on
// histories of 100,000 and 1,000,000 rows. The newest 20 rows keep a recording, as after a normal
// day's use; `list_page` must test each of its rows' file (the `canRetry` flag). So each store
// benchmark is timed in the same loop as the bare statement alone and as the bare statement plus
// those same file checks (one folder opened, one fstatat per row with a recording), the three in
// a rotating order every iteration so that none is favoured by what ran before it. Counters:
// `bare_us`, `checked_us`, `ratio` (store / bare), `ratio_checked` (store / bare with the checks)
// and `ratio/goal` (ratio_checked / 1.2; at most 1 meets the goal).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/time_text.h"
#include "history/history_store.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRowsWithAudio = 20;
constexpr double kGoalRatio = 1.2;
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

// One history of `rows` rows, the store and a bare connection on it.
struct Fixture {
  vo::test::TempDir folder;
  std::unique_ptr<vo::HistoryStore> store;
  sqlite3* bare = nullptr;
  const int rows;

  explicit Fixture(int row_count) : rows(row_count) {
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
    for (int i = 0; i < rows; ++i) {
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
      const bool with_audio = i >= rows - kRowsWithAudio;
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

  // The bare listing: prepare, bind, step and read every column, finalize; with `check_files`
  // also the store's test of each row's recording.
  std::size_t bare_list(const char* search, std::int64_t offset, bool check_files = false) {
    int audio_folder = -1;
    if (check_files) audio_folder = ::open((folder / "audio").c_str(), O_PATH | O_DIRECTORY);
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
      const auto* audio = sqlite3_column_text(statement, 10);
      if (check_files && audio != nullptr && audio[0] != '\0') {
        struct stat info {};
        const bool regular = ::fstatat(audio_folder, reinterpret_cast<const char*>(audio), &info,
                                       AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISREG(info.st_mode);
        benchmark::DoNotOptimize(regular);
      }
    }
    sqlite3_finalize(statement);
    if (audio_folder >= 0) ::close(audio_folder);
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

// One fixture per history size, made when first used and removed with its folder at exit.
Fixture& fixture(int rows) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& made = fixtures[rows];
  if (!made) made = std::make_unique<Fixture>(rows);
  return *made;
}

// Times the store's call, the bare statement and the bare statement with the store's file checks,
// one after the other in an order that rotates every iteration; the benchmark's own time is the
// store's.
template <typename StoreCall, typename BareCall, typename CheckedCall>
void compare(benchmark::State& state, StoreCall store_call, BareCall bare_call,
             CheckedCall checked_call) {
  Clock::duration totals[3]{};
  std::size_t round = 0;
  for (auto _ : state) {
    Clock::duration store_time{};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t which = (round + k) % 3;
      const auto start = Clock::now();
      if (which == 0) {
        store_call();
      } else if (which == 1) {
        bare_call();
      } else {
        checked_call();
      }
      const auto spent = Clock::now() - start;
      totals[which] += spent;
      if (which == 0) store_time = spent;
    }
    ++round;
    state.SetIterationTime(std::chrono::duration<double>(store_time).count());
  }
  const auto us = [&](std::size_t which) {
    return std::chrono::duration<double, std::micro>(totals[which]).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["bare_us"] = us(1);
  state.counters["checked_us"] = us(2);
  state.counters["ratio"] = us(1) > 0 ? us(0) / us(1) : 0.0;
  const double checked = us(2) > 0 ? us(0) / us(2) : 0.0;
  state.counters["ratio_checked"] = checked;
  state.counters["ratio/goal"] = checked / kGoalRatio;
}

// Without file checks the checked side is the bare statement again.
template <typename StoreCall, typename BareCall>
void compare(benchmark::State& state, StoreCall store_call, BareCall bare_call) {
  compare(state, store_call, bare_call, bare_call);
}

void BM_ListPage_Newest(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  compare(
      state,
      [&] {
        auto page = f.store->list_page(std::nullopt, kPageSize, 0);
        check(page && page->size() == kPageSize, "list_page");
      },
      [&] { benchmark::DoNotOptimize(f.bare_list(nullptr, 0)); },
      [&] { benchmark::DoNotOptimize(f.bare_list(nullptr, 0, true)); });
}

void BM_ListPage_Older(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  compare(
      state,
      [&] {
        auto page = f.store->list_page(std::nullopt, kPageSize, 1000);
        check(page && page->size() == kPageSize, "list_page");
      },
      [&] { benchmark::DoNotOptimize(f.bare_list(nullptr, 1000)); },
      [&] { benchmark::DoNotOptimize(f.bare_list(nullptr, 1000, true)); });
}

void BM_ListPage_Search(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  compare(
      state,
      [&] {
        auto page = f.store->list_page(kSearch, kPageSize, 0);
        check(page && page->size() == kPageSize, "list_page search");
      },
      [&] { benchmark::DoNotOptimize(f.bare_list(kSearch, 0)); },
      [&] { benchmark::DoNotOptimize(f.bare_list(kSearch, 0, true)); });
}

void BM_Count(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  compare(
      state,
      [&] {
        auto total = f.store->count(std::nullopt);
        check(total && *total == f.rows, "count");
      },
      [&] { benchmark::DoNotOptimize(f.bare_count(nullptr)); });
}

void BM_Count_Search(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  compare(
      state,
      [&] {
        auto total = f.store->count(kSearch);
        check(total && *total > 0, "count search");
      },
      [&] { benchmark::DoNotOptimize(f.bare_count(kSearch)); });
}

// Opening the full history against opening an empty one: the same work, because opening only
// reads the table's column list and never its rows. `ratio` is full / empty (the goal does not
// apply).
void BM_Open(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  vo::test::TempDir empty;
  Fixture::open_store(empty.path());
  compare(
      state, [&] { benchmark::DoNotOptimize(Fixture::open_store(f.folder.path())); },
      [&] { benchmark::DoNotOptimize(Fixture::open_store(empty.path())); });
}

BENCHMARK(BM_ListPage_Newest)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPage_Older)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPage_Search)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Count)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Count_Search)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
