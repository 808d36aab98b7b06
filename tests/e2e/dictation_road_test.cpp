// The whole road of a dictation with the real program on the test desktop: the chord held with
// xdotool, words played into a PulseAudio test microphone, the fake transcription service
// answering, and the text landing in a GTK text field.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "running_program.h"
#include "speech/tone_words.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/fake_openai_service.h"
#include "support/full_file_system.h"
#include "support/loopback_port.h"
#include "support/process_memory.h"
#include "support/pulse_test_devices.h"
#include "support/temp_dir.h"
#include "support/text_field_window.h"
#include "support/watched_program.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMicRate = 48000;
constexpr std::string_view kBridgeToken = "vo_0123456789abcdef0123456789abcdef";

bool xdotool(const std::string& args) {
  return run_command("timeout 10 xdotool " + args + " >/dev/null 2>&1").has_value();
}

// Rows of history.db as "status|text|error|audio_path".
std::vector<std::string> history_rows(const std::filesystem::path& data) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((data / "history.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  // The program may be writing at this moment (its row, then the row's audio file name).
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT status, text, coalesce(error, ''), coalesce(audio_path, '') FROM "
                     "transcripts ORDER BY id",
                     -1, &statement, nullptr);
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int column = 0; column < 4; ++column) {
      if (column > 0) row += "|";
      const auto* text = sqlite3_column_text(statement, column);
      row += text ? reinterpret_cast<const char*>(text) : "";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

std::vector<std::string> file_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DictationRoad : public testing::Test {
 protected:
  void SetUp() override {
    VO_REQUIRE_PULSE_SERVER();
    if (std::getenv("DISPLAY") == nullptr) {
      if (running_in_ci()) FAIL() << "no X display";
      GTEST_SKIP() << "no X display (run the tests under scripts/with-services)";
    }
    mic = PulseTestMicrophone::load(kMicRate, 1, "float32le");
    ASSERT_TRUE(mic) << "could not load a test microphone";

    // Each upload is answered with the tone words it carries, unless the test scripted a reply.
    fake.set_responder(kTranscriptionsPath, [](const RecordedRequest& request) {
      const std::string words =
          request.audio ? tone_words_text(hear_tone_words(request.audio->samples)) : "";
      return json_reply(200, verbose_json_body(words, std::nullopt));
    });
    write_settings("");
  }

  // config.json before the start; `extra` is more members, each followed by a comma.
  void write_settings(const std::string& extra) {
    std::filesystem::create_directories(data.path());
    std::ofstream(data / "config.json")
        << "{" << extra << "\"model\":\"whisper-1\",\"inputDevice\":\"" << mic->description()
        << "\",\"soundEffects\":false,\"muteMediaWhileRecording\":false}";
  }

  // Starts the program and waits until its shortcuts are registered.
  void start_program(std::vector<std::string> env = {}) {
    program.emplace(data.path(), fake.base_url(), std::move(env));
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(program->wait_for_line("Velmora Ondrel hotkeys registered", 0, 30s))
        << program->output();
  }

  void focus_field() {
    ASSERT_TRUE(field.ready());
    ASSERT_TRUE(field.focus());
  }

  // The program with the editor bridge on (token `kBridgeToken`) and the field focused; `base` is
  // the bridge's address once it answers /health. The port is one nothing holds now: a fixed or
  // pid-derived one may be an outgoing connection's ephemeral port on a busy machine, and then the
  // bridge cannot bind it.
  void start_program_with_bridge() {
    const std::string port = std::to_string(test::free_loopback_port());
    write_settings(R"("bridge":{"enabled":true,"port":)" + port + R"(,"token":")" +
                   std::string(kBridgeToken) + R"("},)");
    start_program();
    focus_field();
    base = "http://127.0.0.1:" + port;
    ASSERT_TRUE(eventually([&] {
      return run_command("timeout 5 curl -sf " + base + "/health >/dev/null").has_value();
    })) << program->output();
  }

  // Words first … first + count − 1 with a little silence around them.
  bool speak(int first, int count) {
    // The pill says "recording" as the chord goes down, before the microphone's stream runs.
    if (!mic->wait_for_recorder(10s)) return false;
    std::vector<float> feed(kMicRate * 3 / 10, 0.0f);
    const std::vector<float> words = speak_tone_words(first, count, kMicRate);
    feed.insert(feed.end(), words.begin(), words.end());
    feed.insert(feed.end(), kMicRate * 4 / 10, 0.0f);
    return mic->play(feed);
  }

  // Holds the push-to-talk chord while the words play, then lets go.
  void push_to_talk(int first, int count) {
    ASSERT_TRUE(xdotool("keydown ctrl+super"));
    ASSERT_TRUE(program->wait_for_line(R"("recording")", mark, 10s)) << program->output();
    EXPECT_TRUE(speak(first, count));
    std::this_thread::sleep_for(150ms);  // the last fragments reach the recorder
    ASSERT_TRUE(xdotool("keyup super ctrl"));
  }

  std::size_t mark_output() { return mark = program->line_count(); }

  // The pill's phases since the mark, from the take's start on, repeats folded.
  std::vector<std::string> pill_phases() const {
    std::vector<std::string> phases;
    for (const auto& payload : program->events("velmora-ondrel://overlay", mark)) {
      const auto at = payload.find("\"phase\":\"");
      if (at == std::string::npos) continue;
      std::string phase = payload.substr(at + 9, payload.find('"', at + 9) - at - 9);
      if (phases.empty() && phase != "recording") continue;
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }
    return phases;
  }

  TempDir data;
  std::optional<PulseTestMicrophone> mic;
  FakeOpenAiService fake;
  TextFieldWindow field;
  std::optional<RunningProgram> program;
  std::string base;  // the bridge's address, set by start_program_with_bridge
  std::size_t mark = 0;
};

TEST_F(DictationRoad, PushToTalkPastesTheWordsAndKeepsTheRecords) {
  focus_field();
  ASSERT_TRUE(field.copy("what the clipboard held"));
  start_program();
  focus_field();
  mark_output();

  push_to_talk(0, 4);

  // The clean-up starts the text with a capital.
  std::string expected = tone_words_text(0, 4);
  expected[0] = 'W';
  EXPECT_TRUE(eventually([&] { return field.text() == expected; }))
      << "field: " << field.text().value_or("(none)") << "\n"
      << program->output();
  EXPECT_TRUE(eventually([&] { return field.paste() == "what the clipboard held"; }))
      << "the clipboard is restored";

  ASSERT_TRUE(eventually([&] { return history_rows(data.path()).size() == 1; }))
      << program->output();
  const std::string row = history_rows(data.path()).at(0);
  EXPECT_TRUE(row.starts_with("ok|" + expected + "||")) << row;
  EXPECT_TRUE(eventually([&] {
    return std::filesystem::exists(data / "audio" / row.substr(row.rfind('|') + 1));
  })) << row;
  EXPECT_EQ(file_lines(data / "metrics.jsonl").size(), 1u);

  // The pill went through its phases in order and came back to idle.
  const std::vector<std::string> road{"recording", "processing", "done", "idle"};
  EXPECT_TRUE(eventually([&] { return pill_phases() == road; })) << program->output();
}

// Words 0 … count − 1 as the clean-up writes them: the first word capitalised.
std::string spoken_text(int first, int count) {
  std::string text = tone_words_text(first, count);
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

TEST_F(DictationRoad, HandsFreeLocksWithSpaceAndStopsOnItsChord) {
  start_program();
  focus_field();
  mark_output();
  ASSERT_TRUE(xdotool("keydown ctrl+super"));
  ASSERT_TRUE(program->wait_for_line(R"("recording")", mark, 10s));
  ASSERT_TRUE(xdotool("key space"));
  ASSERT_TRUE(program->wait_for_line("Hands-free · Ctrl+Super+Space to stop", mark, 10s))
      << program->output();
  ASSERT_TRUE(xdotool("keyup super ctrl"));
  EXPECT_TRUE(speak(0, 3));  // still recording after the chord was let go
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(xdotool("key ctrl+super+space"));
  // The Space that locked it was swallowed: the field holds the words alone.
  EXPECT_TRUE(eventually([&] { return field.text() == spoken_text(0, 3); }))
      << field.text().value_or("(none)") << "\n"
      << program->output();
}

// Escape cancels with no other modifier down: here in a take locked into hands-free.
TEST_F(DictationRoad, EscapeCancelsWhileRecordingAndNothingIsKept) {
  start_program();
  focus_field();
  mark_output();
  ASSERT_TRUE(xdotool("keydown ctrl+super"));
  ASSERT_TRUE(program->wait_for_line(R"("recording")", mark, 10s));
  ASSERT_TRUE(xdotool("key space"));
  ASSERT_TRUE(program->wait_for_line("Hands-free · Ctrl+Super+Space to stop", mark, 10s));
  ASSERT_TRUE(xdotool("keyup super ctrl"));
  EXPECT_TRUE(speak(0, 2));
  ASSERT_TRUE(xdotool("key Escape"));
  ASSERT_TRUE(program->wait_for_line(R"({"phase":"idle","message":"Cancelled"})", mark, 10s))
      << program->output();
  std::this_thread::sleep_for(1s);  // anything that would still come has had its chance
  EXPECT_EQ(field.text(), "") << "the Escape was swallowed and nothing pasted";
  EXPECT_TRUE(history_rows(data.path()).empty());
  EXPECT_EQ(fake.request_count(), 0u);
}

// Letting go of the push-to-talk chord ends the take, so Escape cancels it while the chord is
// still held: nothing is pasted or kept, and the release that follows starts nothing.
TEST_F(DictationRoad, EscapeWithThePushToTalkChordHeldCancelsAndTheReleaseSendsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // xdotool's, from Escape to the chord let go
  };
  const Case cases[] = {
      {"Escape tapped", {"key Escape", "keyup super ctrl"}},
      {"Escape held through the release", {"keydown Escape", "keyup super ctrl", "keyup Escape"}},
  };
  start_program();
  focus_field();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark_output();
    ASSERT_TRUE(xdotool("keydown ctrl+super"));
    ASSERT_TRUE(program->wait_for_line(R"("recording")", mark, 10s)) << program->output();
    EXPECT_TRUE(speak(0, 2));
    for (const std::string& keys : c.keys) ASSERT_TRUE(xdotool(keys));
    ASSERT_TRUE(program->wait_for_line(R"({"phase":"idle","message":"Cancelled"})", mark, 10s))
        << program->output();
    std::this_thread::sleep_for(1500ms);  // a take handed over would be pasted by now
    EXPECT_EQ(field.text(), "") << program->output();
    EXPECT_EQ(pill_phases(), (std::vector<std::string>{"recording", "idle"})) << program->output();
    for (const std::string& row : history_rows(data.path())) {
      EXPECT_FALSE(row.starts_with("ok|")) << row;
    }
  }
}

TEST_F(DictationRoad, EscapeDuringProcessingCancelsThePasteButKeepsTheFailedRow) {
  // The service answers slowly, so the take is still being transcribed when Escape comes.
  fake.set_responder(kTranscriptionsPath, [](const RecordedRequest& request) {
    FakeReply reply = json_reply(
        200, verbose_json_body(
                 request.audio ? tone_words_text(hear_tone_words(request.audio->samples)) : "",
                 std::nullopt));
    reply.delay_before_headers = 2s;
    return reply;
  });
  start_program();
  focus_field();
  mark_output();
  push_to_talk(0, 2);
  ASSERT_TRUE(program->wait_for_line(R"("processing")", mark, 10s));
  ASSERT_TRUE(xdotool("key Escape"));
  ASSERT_TRUE(program->wait_for_line(R"("Cancelled")", mark, 10s)) << program->output();
  ASSERT_TRUE(eventually([&] { return history_rows(data.path()).size() == 1; }))
      << history_rows(data.path()).size() << " rows\n"
      << program->output();
  EXPECT_TRUE(history_rows(data.path()).at(0).starts_with("cancelled|"))
      << history_rows(data.path()).at(0);
  EXPECT_EQ(field.text(), "");
}

// History cannot keep the take (a full disk, a database whose journal cannot be made): the text
// is still pasted, and the pill and a toast say that it was not saved, with the reason.
TEST_F(DictationRoad, ATakeHistoryCannotKeepIsPastedAndTheFailureIsShown) {
  struct Case {
    const char* name;
    bool full_disk;  // the data folder on a file system filled up under the running program
    std::string reason;
  };
  const Case cases[] = {
      {"a full file system", true, "database or disk is full"},
      {"a journal that cannot be made", false, "disk I/O error: Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FullFileSystem> disk;
    std::filesystem::path folder = data.path();
    if (c.full_disk) {
      disk.emplace();
      if (!disk->mounted()) {
        ASSERT_NE(::getuid(), 0u) << "a tmpfs could not be mounted: errno " << disk->error();
        std::cout << "skipped \"" << c.name << "\": needs root, to mount a file system\n";
        continue;
      }
      folder = *disk / "data";
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(data / "config.json", folder / "config.json");
    }
    program.emplace(folder, fake.base_url());
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(program->wait_for_line("Velmora Ondrel hotkeys registered", 0, 30s))
        << program->output();
    if (c.full_disk) {
      ASSERT_TRUE(disk->fill());
    } else {
      std::filesystem::create_directories(folder / "history.db-journal");
    }
    ASSERT_TRUE(field.set_text(""));
    focus_field();
    mark_output();
    push_to_talk(0, 2);

    EXPECT_TRUE(eventually([&] { return field.text() == spoken_text(0, 2); }))
        << field.text().value_or("(none)") << "\n"
        << program->output();
    const std::string told = "Not saved to History: SQLite insert: " + c.reason;
    EXPECT_TRUE(program->wait_for_line(R"("phase":"error","message":")" + told + "\"", mark, 10s))
        << program->output();
    EXPECT_TRUE(eventually([&] {
      const auto toasts = program->events("velmora-ondrel://toast", mark);
      return std::find(toasts.begin(), toasts.end(), "\"" + told + "\"") != toasts.end();
    })) << program->output();
    if (c.full_disk) {
      EXPECT_TRUE(history_rows(folder).empty());
    }
    program.reset();
  }
}

TEST_F(DictationRoad, ATooShortTakeIsDroppedWithoutARequest) {
  write_settings(R"("minRecordingMs":3000,)");
  start_program();
  focus_field();
  mark_output();
  ASSERT_TRUE(xdotool("keydown ctrl+super"));
  ASSERT_TRUE(program->wait_for_line(R"("recording")", mark, 10s));
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(xdotool("keyup super ctrl"));
  ASSERT_TRUE(program->wait_for_line("Too short — hold a little longer", mark, 10s))
      << program->output();
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_TRUE(history_rows(data.path()).empty());
}

TEST_F(DictationRoad, PasteLastTypesTheLastTextAgain) {
  start_program();
  focus_field();
  mark_output();
  push_to_talk(0, 2);
  ASSERT_TRUE(eventually([&] { return field.text() == spoken_text(0, 2); })) << program->output();
  ASSERT_TRUE(field.set_text(""));
  focus_field();
  ASSERT_TRUE(xdotool("key shift+alt+z"));
  EXPECT_TRUE(eventually([&] { return field.text() == spoken_text(0, 2); }))
      << field.text().value_or("(none)") << "\n"
      << program->output();
}

// Later launches on the same data folder, made with other runtime folders (XDG_RUNTIME_DIR unset,
// where GLib falls back to the cache folder, and set to a folder of its own, as sudo, a launcher or
// a second login session do): each hands over to the running instance and ends, and a chord
// press is still taken by one instance alone.
TEST_F(DictationRoad, LaunchesWithOtherRuntimeFoldersHandOverAndAChordWritesOneRow) {
  start_program();
  TempDir other_runtime;
  ::chmod(other_runtime.path().c_str(), 0700);
  const std::vector<std::vector<std::string>> runtimes{
      {"-u", "XDG_RUNTIME_DIR"}, {"XDG_RUNTIME_DIR=" + other_runtime.path().string()}};
  for (const auto& runtime : runtimes) {
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), runtime.begin(), runtime.end());
    for (const auto& setting :
         {"VELMORA_ONDREL_DATA_DIR=" + data.path().string(),
          "VELMORA_ONDREL_OPENAI_BASE_URL=" + fake.base_url(),
          std::string("OPENAI_API_KEY=sk-end-to-end"), std::string("GDK_BACKEND=x11")}) {
      argv.push_back(setting);
    }
    for (const auto& part : built_program_command()) argv.push_back(part);
    const auto launch = run_program(argv, {}, 20s);
    ASSERT_TRUE(launch) << "a launch with " << runtime.back()
                        << " is still running: a second instance";
    EXPECT_EQ(launch->status, 0) << launch->output;
    EXPECT_EQ(launch->output.find("hotkeys registered"), std::string::npos) << launch->output;
  }

  focus_field();  // the hand-overs showed the main window
  mark_output();
  push_to_talk(0, 2);
  ASSERT_TRUE(eventually([&] { return history_rows(data.path()).size() == 1; }))
      << program->output();
  const std::vector<std::string> road{"recording", "processing", "done", "idle"};
  EXPECT_TRUE(eventually([&] { return pill_phases() == road; })) << program->output();
  EXPECT_EQ(history_rows(data.path()).size(), 1u);
}

// A clean-up script removes the data folder's instance.lock (or empties it) under the running
// instance: a launch from another runtime folder still hands over, and a chord press is still
// taken by one instance alone.
TEST_F(DictationRoad, ALaunchHandsOverAfterTheInstancesLockFileWasTakenAway) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& lock)> clean_up;
  };
  const Case cases[] = {
      {"removed", [](const std::filesystem::path& lock) { std::filesystem::remove(lock); }},
      {"emptied",
       [](const std::filesystem::path& lock) { std::ofstream(lock, std::ios::trunc).flush(); }},
  };
  start_program();
  TempDir other_runtime;
  ::chmod(other_runtime.path().c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(std::filesystem::exists(data / "instance.lock"));
    c.clean_up(data / "instance.lock");
    std::vector<std::string> argv{"env",
                                  "XDG_RUNTIME_DIR=" + other_runtime.path().string(),
                                  "VELMORA_ONDREL_DATA_DIR=" + data.path().string(),
                                  "VELMORA_ONDREL_OPENAI_BASE_URL=" + fake.base_url(),
                                  "OPENAI_API_KEY=sk-end-to-end",
                                  "GDK_BACKEND=x11"};
    for (const auto& part : built_program_command()) argv.push_back(part);
    const auto launch = run_program(argv, {}, 20s);
    ASSERT_TRUE(launch) << "the launch is still running: a second instance";
    EXPECT_EQ(launch->status, 0) << launch->output;
    EXPECT_EQ(launch->output.find("hotkeys registered"), std::string::npos) << launch->output;
  }

  ASSERT_TRUE(field.set_text(""));
  focus_field();  // the hand-overs showed the main window
  mark_output();
  push_to_talk(0, 2);
  EXPECT_TRUE(eventually([&] { return field.text() == spoken_text(0, 2); }))
      << field.text().value_or("(none)") << "\n"
      << program->output();
  ASSERT_TRUE(eventually([&] { return history_rows(data.path()).size() == 1; }))
      << program->output();
  std::this_thread::sleep_for(1s);  // a second instance's row would have come by now
  EXPECT_EQ(history_rows(data.path()).size(), 1u);
  EXPECT_EQ(field.text(), spoken_text(0, 2)) << "pasted once";
}

struct RefusalCase {
  const char* name;
  int status;
  const char* toast;  // part of the toast the user reads
};

class DictationRefused : public DictationRoad, public testing::WithParamInterface<RefusalCase> {};

TEST_P(DictationRefused, NothingIsPastedAndTheRowIsSavedAsFailed) {
  const RefusalCase& c = GetParam();
  fake.set_responder(kTranscriptionsPath, [status = c.status](const RecordedRequest&) {
    return json_reply(status, R"({"error":{"message":"refused by the test"}})");
  });
  start_program();
  focus_field();
  mark_output();
  push_to_talk(0, 2);
  ASSERT_TRUE(eventually([&] { return history_rows(data.path()).size() == 1; }))
      << program->output();
  const std::string row = history_rows(data.path()).at(0);
  EXPECT_TRUE(row.starts_with("error||")) << row;
  // The toast is posted to the main thread; the row may be read before it is shown.
  EXPECT_TRUE(eventually(
      [&] {
        for (const auto& toast : program->events("velmora-ondrel://toast", mark)) {
          if (toast.find(c.toast) != std::string::npos) return true;
        }
        return false;
      },
      10s))
      << program->output();
  EXPECT_EQ(field.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Statuses, DictationRefused,
                         testing::Values(RefusalCase{"Unauthorized", 401, "Invalid API key"},
                                         RefusalCase{"RateLimited", 429, "Rate limited"}),
                         [](const auto& info) { return info.param.name; });

// A 30 s take: chunks go out while the user still speaks, and the joined text is whole.
TEST_F(DictationRoad, ALongTakeIsTranscribedInChunksWhileSpeaking) {
  start_program();
  focus_field();
  mark_output();
  ASSERT_TRUE(xdotool("keydown ctrl+super"));
  ASSERT_TRUE(program->wait_for_line(R"("recording")", mark, 10s));
  EXPECT_TRUE(speak(0, 42));
  EXPECT_TRUE(speak(0, 42));
  std::this_thread::sleep_for(150ms);
  const auto released = std::chrono::steady_clock::now();
  ASSERT_TRUE(xdotool("keyup super ctrl"));

  const std::string words = tone_words_text(0, 42);
  std::string expected = spoken_text(0, 42) + " " + words;
  EXPECT_TRUE(eventually([&] { return field.text() == expected; }, 40s))
      << field.text().value_or("(none)") << "\n"
      << program->output();
  std::size_t before_release = 0;
  for (const auto& request : fake.requests()) before_release += request.received_at < released;
  EXPECT_GE(before_release, 2u) << "chunks are sent while recording";
}

// With the editor extension connected (context pushed within 45 s), the dictation goes to the
// extension's event stream instead of being pasted.
TEST_F(DictationRoad, TheEditorExtensionReceivesTheDictationInsteadOfAPaste) {
  ASSERT_NO_FATAL_FAILURE(start_program_with_bridge());
  const std::string token(kBridgeToken);

  const std::string stream_file = (data / "events.txt").string();
  const std::string headers_file = (data / "events-headers.txt").string();
  auto curl = ChildProcess::start({"/bin/sh", "-c",
                                   "exec timeout 60 curl -sN -D " + headers_file +
                                       " -H 'Authorization: Bearer " + token + "' " + base +
                                       "/events > " + stream_file});
  ASSERT_TRUE(curl);
  // The listener counts once the stream's headers have come: an event published before then
  // reaches nobody, and the dictation would be pasted instead.
  auto read_file = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(eventually([&] { return read_file(headers_file).find(" 200") != std::string::npos; }))
      << read_file(headers_file);
  ASSERT_TRUE(run_command("timeout 5 curl -sf -X POST -H 'Authorization: Bearer " + token +
                          "' -H 'Content-Type: application/json' -d '{\"focus\":\"editor\"}' " +
                          base + "/context")
                  .has_value());
  mark_output();
  push_to_talk(0, 3);
  auto stream = [&] { return read_file(stream_file); };
  EXPECT_TRUE(eventually([&] { return stream().find(spoken_text(0, 3)) != std::string::npos; }))
      << stream() << "\n"
      << program->output();
  EXPECT_NE(stream().find("transcript_ready"), std::string::npos) << stream();
  EXPECT_TRUE(program->wait_for_line(R"({"phase":"idle","message":"Sent to Cursor"})", mark, 10s))
      << program->output();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(field.text(), "") << "delivered to the extension, not pasted";
}

// An MCP request makes the extension count as seen, but with no /events listener nobody would
// receive the text: it is pasted into the focused field, and the pill and the records say so.
TEST_F(DictationRoad, WithNoEventListenerTheDictationIsPastedAfterAnMcpRequest) {
  ASSERT_NO_FATAL_FAILURE(start_program_with_bridge());
  const std::string token(kBridgeToken);
  const auto listed = run_command("timeout 5 curl -sf -X POST -H 'Authorization: Bearer " + token +
                                  "' -H 'Content-Type: application/json' -d "
                                  "'{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}' " +
                                  base + "/mcp");
  ASSERT_TRUE(listed && listed->find("\"tools\"") != std::string::npos)
      << listed.value_or("(no answer)");
  const auto status = run_command("timeout 5 curl -sf " + base + "/status");
  ASSERT_TRUE(status && status->find(R"("extensionConnected":true)") != std::string::npos)
      << status.value_or("(no answer)");

  mark_output();
  push_to_talk(0, 3);
  EXPECT_TRUE(eventually([&] { return field.text() == spoken_text(0, 3); }))
      << field.text().value_or("(none)") << "\n"
      << program->output();
  EXPECT_TRUE(program->wait_for_line(R"({"phase":"idle","message":"Pasted"})", mark, 10s))
      << program->output();
  ASSERT_TRUE(eventually([&] { return file_lines(data / "metrics.jsonl").size() == 1; }));
  EXPECT_NE(file_lines(data / "metrics.jsonl").at(0).find(R"("delivery":"paste")"),
            std::string::npos)
      << file_lines(data / "metrics.jsonl").at(0);
  ASSERT_TRUE(eventually([&] { return history_rows(data.path()).size() == 1; }));
  EXPECT_TRUE(history_rows(data.path()).at(0).starts_with("ok|" + spoken_text(0, 3) + "|"));
}

// The page in the main window retries the failed dictation from History, through the real
// dispatcher: the row's saved recording is sent again and the entry gets the new text.
constexpr const char* kRetryScript = R"JS(
window.addEventListener("load", async () => {
  if (window.__velmoraHost.label !== "main") return;
  const host = window.__velmoraHost;
  for (let tries = 0; tries < 300; ++tries) {
    const page = JSON.parse(await host.invoke("list_history", "{}"));
    const row = page.rows.find((r) => r.status === "error" && r.canRetry);
    if (row) {
      try {
        const text = await host.invoke("retry_transcript_cmd", JSON.stringify({ id: row.id }));
        alert("retried " + text);
      } catch (e) {
        alert("retry failed " + e);
      }
      return;
    }
    await new Promise((done) => setTimeout(done, 200));
  }
  alert("retry found no row");
});
)JS";

TEST_F(DictationRoad, AFailedDictationIsRetriedFromHistoryInThePage) {
  std::atomic<bool> refuse{true};
  fake.set_responder(kTranscriptionsPath, [&refuse](const RecordedRequest& request) {
    if (refuse) return json_reply(500, R"({"error":{"message":"down for the test"}})");
    const std::string words =
        request.audio ? tone_words_text(hear_tone_words(request.audio->samples)) : "";
    return json_reply(200, verbose_json_body(words, std::nullopt));
  });
  std::ofstream(data / "retry.js") << kRetryScript;
  start_program({"VELMORA_ONDREL_TEST_PAGE_SCRIPT=" + (data / "retry.js").string()});
  focus_field();
  mark_output();
  push_to_talk(0, 3);
  ASSERT_TRUE(eventually([&] { return history_rows(data.path()).size() == 1; }))
      << program->output();
  refuse = false;
  ASSERT_TRUE(program->wait_for_line("retried", mark, 30s)) << program->output();
  EXPECT_TRUE(program->wait_for_line("retried \"" + spoken_text(0, 3) + "\"", mark, 1s))
      << program->output();
  EXPECT_TRUE(eventually([&] {
    return history_rows(data.path()).at(0).starts_with("ok|" + spoken_text(0, 3) + "|");
  })) << history_rows(data.path()).at(0);
}

// Each window's page says when it has loaded.
constexpr const char* kLoadedScript = R"JS(
window.addEventListener("load", () => alert("loaded"));
)JS";

// When in a take the web process ends: while the user speaks, or while the service transcribes
// (its answer held back so that the take is still being processed).
struct WebProcessEndCase {
  const char* name;
  const char* phase;  // the pill's phase at which the process is ended
  std::chrono::milliseconds answer_delay;
};

class WebProcessEnds : public DictationRoad,
                       public testing::WithParamInterface<WebProcessEndCase> {};

// WebKit's web process draws both windows' pages. Its end in the middle of a take (a crash, or the
// system ending it) costs the take nothing, since the take is the core's: the words are pasted
// and the row written, and both windows load their page again in a new web process.
TEST_P(WebProcessEnds, MidTakeNothingIsLostAndBothPagesLoadAgain) {
  const WebProcessEndCase& c = GetParam();
  fake.set_responder(kTranscriptionsPath, [delay = c.answer_delay](const RecordedRequest& request) {
    const std::string words =
        request.audio ? tone_words_text(hear_tone_words(request.audio->samples)) : "";
    FakeReply reply = json_reply(200, verbose_json_body(words, std::nullopt));
    reply.delay_before_headers = delay;
    return reply;
  });
  std::ofstream(data / "loaded.js") << kLoadedScript;
  start_program({"VELMORA_ONDREL_TEST_PAGE_SCRIPT=" + (data / "loaded.js").string()});
  for (const char* line : {"page main: loaded", "page overlay: loaded"}) {
    ASSERT_TRUE(program->wait_for_line(line, 0, 60s)) << program->output();
  }
  const auto web = webkit_web_process(program->pid());
  ASSERT_TRUE(web) << "no web process";
  focus_field();
  mark_output();

  const std::string at_phase = std::string(R"("phase":")") + c.phase + "\"";
  ASSERT_TRUE(xdotool("keydown ctrl+super"));
  ASSERT_TRUE(program->wait_for_line(R"("recording")", mark, 10s)) << program->output();
  if (std::string_view(c.phase) == "recording") {
    ASSERT_EQ(::kill(*web, SIGKILL), 0);
  }
  EXPECT_TRUE(speak(0, 3));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(xdotool("keyup super ctrl"));
  if (std::string_view(c.phase) != "recording") {
    ASSERT_TRUE(program->wait_for_line(at_phase, mark, 10s)) << program->output();
    ASSERT_EQ(::kill(*web, SIGKILL), 0);
  }

  const std::string expected = spoken_text(0, 3);
  EXPECT_TRUE(eventually([&] { return field.text() == expected; }))
      << "field: " << field.text().value_or("(none)") << "\n"
      << program->output();
  ASSERT_TRUE(eventually([&] { return history_rows(data.path()).size() == 1; }))
      << program->output();
  EXPECT_TRUE(history_rows(data.path()).at(0).starts_with("ok|" + expected + "|"))
      << history_rows(data.path()).at(0);
  for (const char* line : {"main window: the page's process ended; reloading",
                           "overlay window: the page's process ended; reloading",
                           "page main: loaded", "page overlay: loaded"}) {
    EXPECT_TRUE(program->wait_for_line(line, mark, 60s)) << line << "\n" << program->output();
  }
  const auto again = webkit_web_process(program->pid());
  EXPECT_TRUE(again && *again != *web) << "no new web process";
}

INSTANTIATE_TEST_SUITE_P(Phases, WebProcessEnds,
                         testing::Values(WebProcessEndCase{"WhileRecording", "recording", 0ms},
                                         WebProcessEndCase{"WhileTranscribing", "processing",
                                                           1500ms}),
                         [](const auto& info) { return info.param.name; });

// The program's descendants (children, their children, …) by their parent process ids.
std::vector<pid_t> descendants_of(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) continue;
    std::istringstream fields(stat.substr(end_of_name + 1));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent) parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> found{root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == found[i]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

// The environment a process was started with, "NAME=value" each; none when it cannot be read.
std::optional<std::vector<std::string>> start_environment(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> entries;
  for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
  if (entries.empty()) return std::nullopt;
  return entries;
}

bool holds_a_key(const std::vector<std::string>& environment) {
  return std::any_of(environment.begin(), environment.end(), [](const std::string& entry) {
    return entry.starts_with("OPENAI_API_KEY=") || entry.starts_with("STT_API_KEY=") ||
           entry.find("sk-end-to-end") != std::string::npos ||
           entry.find("sk-stt-end-to-end") != std::string::npos;
  });
}

// The key given in the environment is read at start-up and sent with every transcription, but
// no process the program starts inherits it: not the page's processes, not its own helpers.
TEST_F(DictationRoad, TheKeyFromTheEnvironmentReachesTheServiceButNoChildProcess) {
  // A stand-in xdg-mime first on PATH records the environment it gets; fresh XDG folders make
  // the program register its link scheme, which runs it.
  const std::filesystem::path bin = data / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path helper_dump = data / "xdg-mime.env";
  std::ofstream(bin / "xdg-mime") << "#!/bin/sh\nenv > '" << helper_dump.string() << "'\n";
  std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
  start_program({"PATH=" + bin.string() + ":" + std::getenv("PATH"),
                 "XDG_DATA_HOME=" + (data / "xdg-data").string(),
                 "XDG_CONFIG_HOME=" + (data / "xdg-config").string(),
                 "STT_API_KEY=sk-stt-end-to-end"});
  focus_field();
  mark_output();

  // The stand-in writes its whole environment, DISPLAY among it.
  ASSERT_TRUE(eventually(
      [&] {
        const std::vector<std::string> lines = file_lines(helper_dump);
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.starts_with("DISPLAY="); });
      },
      20s))
      << "xdg-mime was not run\n"
      << program->output();
  EXPECT_FALSE(holds_a_key(file_lines(helper_dump))) << "xdg-mime inherited the key";

  // The page's processes (the toolkit starts them from the process environment).
  std::vector<pid_t> seen;
  EXPECT_TRUE(eventually([&] {
    seen.clear();
    for (const pid_t pid : descendants_of(program->pid())) {
      if (const auto environment = start_environment(pid)) {
        seen.push_back(pid);
        EXPECT_FALSE(holds_a_key(*environment)) << "process " << pid << " inherited the key";
      }
    }
    return !seen.empty();
  })) << "no process of the program's to look at";

  push_to_talk(0, 2);
  ASSERT_TRUE(eventually([&] { return field.text() == spoken_text(0, 2); })) << program->output();
  ASSERT_FALSE(fake.requests().empty());
  for (const auto& request : fake.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-end-to-end");
  }
}

// An audio server of the test's own whose default microphone is muted, so muting it never
// touches the microphone of the other tests.
class MutedAudioServer {
 public:
  MutedAudioServer() : server_(start(folder_)) {}

  std::string address() const { return "unix:" + socket().string(); }

  // True once the server answers and its default microphone reads as muted.
  bool ready() const {
    if (!server_) return false;
    return eventually(
        [&] {
          const auto muted = run_command("timeout 5 pactl -s '" + address() +
                                         "' get-source-mute @DEFAULT_SOURCE@ 2>/dev/null");
          return muted && muted->find("yes") != std::string::npos;
        },
        10s);
  }

 private:
  static std::filesystem::path socket_in(const TempDir& folder) { return folder / "native"; }
  std::filesystem::path socket() const { return socket_in(folder_); }

  static std::optional<ChildProcess> start(const TempDir& folder) {
    std::filesystem::create_directories(folder / "run");
    std::filesystem::create_directories(folder / "home");
    std::ofstream(folder / "muted.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket="
        << socket_in(folder).string() << "\nload-module module-null-sink sink_name=quiet_speaker"
        << "\nload-module module-null-sink sink_name=muted_feed"
        << "\nload-module module-remap-source source_name=muted_mic master=muted_feed.monitor"
        << "\nset-default-source muted_mic\nset-source-mute muted_mic 1\n";
    return ChildProcess::start(
        {"pulseaudio", "-n", "-F", (folder / "muted.pa").string(), "--exit-idle-time=-1",
         "--daemonize=no"},
        {"XDG_RUNTIME_DIR=" + (folder / "run").string(), "HOME=" + (folder / "home").string()},
        /*quiet=*/true);
  }

  TempDir folder_;
  std::optional<ChildProcess> server_;
};

// A muted microphone: the chord starts no take, the user is told why, and nothing is kept.
TEST_F(DictationRoad, AMutedMicrophoneStartsNoTakeAndSaysSo) {
  MutedAudioServer audio;
  ASSERT_TRUE(audio.ready()) << "the muted audio server did not start";
  // The program's default microphone on its own server.
  std::ofstream(data / "config.json")
      << R"({"model":"whisper-1","soundEffects":false,"muteMediaWhileRecording":false})";
  start_program({"PULSE_SERVER=" + audio.address()});
  focus_field();
  mark_output();

  ASSERT_TRUE(xdotool("keydown ctrl+super"));
  const bool toasted = eventually([&] {
    for (const auto& toast : program->events("velmora-ondrel://toast", mark)) {
      if (toast.find("Microphone is muted") != std::string::npos) return true;
    }
    return false;
  });
  ASSERT_TRUE(xdotool("keyup super ctrl"));
  EXPECT_TRUE(toasted) << program->output();
  // The pill shows the muted microphone and never goes on to processing.
  const auto shown = [&](const char* phase) {
    const std::vector<std::string> phases = pill_phases();
    return std::find(phases.begin(), phases.end(), phase) != phases.end();
  };
  EXPECT_TRUE(eventually([&] { return shown("mic_muted"); })) << program->output();
  EXPECT_FALSE(shown("processing")) << program->output();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(history_rows(data.path()).empty());
  EXPECT_EQ(fake.requests().size(), 0u);
  EXPECT_EQ(field.text(), "");
}

}  // namespace
}  // namespace vo::test
