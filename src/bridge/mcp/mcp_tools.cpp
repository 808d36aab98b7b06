#include "bridge/mcp/mcp_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "bridge/bridge_services.h"
#include "common/json/writer.h"
#include "common/threads.h"
#include "common/unicode.h"
#include "session/recording/recording_control.h"
#include "text/learning/vocab_learn.h"

namespace vo {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kMissingToolName = "Missing tool name";
constexpr std::string_view kUnknownTool = "Unknown tool: {}";
constexpr std::string_view kBusy =
    "Dictation busy (phase={}). Wait for idle before starting again.";
constexpr std::string_view kMainThreadUnavailable = "main thread unavailable";
constexpr std::string_view kPostFailed =
    "Could not post to the main thread: its event loop has ended";
constexpr std::string_view kTermRequired = "term is required";
constexpr std::string_view kNoSettingsWriter = "The settings file cannot be written yet";
constexpr char kVocabThreadName[] = "bridge-vocab";

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json tool_result(std::string text) {
  return Json{{"content", Json::array({Json{{"text", std::move(text)}, {"type", "text"}}})},
              {"isError", false}};
}

ToolTextDone wrap_text(ToolDone done) {
  return [done = std::move(done)](Result<std::string> text) {
    if (!text) return done(fail(std::move(text.error())));
    done(tool_result(std::move(*text)));
  };
}

// The channel with room for one answer between the hands-free start on the main thread and the
// waiting request. When the job is dropped without answering, the last copy going away answers
// "main thread unavailable".
class OneAnswer {
 public:
  explicit OneAnswer(std::function<void(Status)> deliver) : deliver_(std::move(deliver)) {}
  OneAnswer(const OneAnswer&) = delete;
  OneAnswer& operator=(const OneAnswer&) = delete;
  ~OneAnswer() { send(fail(std::string(kMainThreadUnavailable))); }

  void send(Status outcome) {
    if (answered_.exchange(true)) return;
    deliver_(std::move(outcome));
  }

 private:
  std::function<void(Status)> deliver_;
  std::atomic<bool> answered_{false};
};

// Trimmed of white space, or none when nothing is left.
std::optional<std::string> trimmed_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view trimmed = trim_white_space(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The entry the merge rule gives a term to: the first whose term equals it in any ASCII case.
// The merge has just made sure there is one.
VocabEntry entry_of(const std::vector<VocabEntry>& vocab, std::string_view term) {
  const auto entry = std::find_if(vocab.begin(), vocab.end(), [&](const VocabEntry& e) {
    return equals_ignore_ascii_case(e.term, term);
  });
  return entry == vocab.end() ? VocabEntry{std::string(term), {}, 0} : *entry;
}

}  // namespace

std::vector<std::string> collect_misspellings(const Json& list) {
  std::vector<std::string> misspellings;
  if (!list.is_array()) return misspellings;
  for (const Json& element : list) {
    if (auto text = trimmed_text(element)) misspellings.push_back(std::move(*text));
  }
  return misspellings;
}

Result<std::string> mcp_dictation_status(const ApplicationHandle& app, const BridgeHub& hub) {
  const Phase phase = app.state().phase.get();
  const AppConfig config = app.state().config.get();
  const bool connected = hub.extension_connected();
  const std::optional<ExtensionContext> context = hub.context();

  json::Writer writer(json::Layout::Pretty);
  writer.begin_object();
  writer.key("bridgeEnabled");
  writer.boolean(config.bridge.enabled);
  writer.key("extensionConnected");
  writer.boolean(connected);
  writer.key("focus");
  if (context) {
    writer.string(context->focus);
  } else {
    writer.null();
  }
  writer.key("model");
  writer.string(config.model);
  writer.key("phase");
  writer.string(phase_text(phase));
  writer.key("usageProfile");
  writer.string(config.usageProfile);
  writer.end_object();
  return writer.take();
}

void mcp_dictation_start(const ApplicationHandle& app, ToolTextDone done) {
  const Phase phase = app.state().phase.get();
  if (phase != Phase::Idle) {
    done(fail(fmt::format(fmt::runtime(kBusy), phase_text(phase))));
    return;
  }

  auto start = bridge_services().start_handsfree;
  if (!start) start = start_handsfree_on_main;
  auto answer = std::make_shared<OneAnswer>([done](Status started) {
    if (!started) return done(fail(std::move(started.error())));
    done(dump(Json{{"message", kMcpStartedMessage}, {"phase", "recording"}, {"started", true}}));
  });
  // `answer` stays held here until the post returned, so that a job the main thread refused
  // is answered with the posting error rather than as dropped.
  const bool posted = app.main_thread().post([app, start, answer] {
    start(app, [answer](Status started) { answer->send(std::move(started)); });
  });
  if (!posted) answer->send(fail(std::string(kPostFailed)));
}

Result<std::string> mcp_dictation_last(const ApplicationHandle& app) {
  const std::string text = app.state().last_transcript.get().value_or(std::string());
  return dump(Json{{"empty", trim_white_space(text).empty()}, {"text", text}});
}

Result<std::string> mcp_vocab_add(const ApplicationHandle& app, const Json& arguments) {
  std::optional<std::string> term;
  if (arguments.is_object()) {
    if (auto found = arguments.find("term"); found != arguments.end()) term = trimmed_text(*found);
  }
  if (!term) return fail(std::string(kTermRequired));
  std::vector<std::string> misspellings;
  if (auto found = arguments.find("misspellings"); found != arguments.end()) {
    misspellings = collect_misspellings(*found);
  }

  const auto write_config = bridge_services().write_config;
  if (!write_config) return fail(std::string(kNoSettingsWriter));

  // The term with those misspellings that leave the corrections already there standing: one the
  // user taught wins over a contrary rule, as when the page merges a pack. A new entry has the
  // same time in either record it may go into.
  const auto added_at =
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(app.clock().wall_now());
  const auto add_term = [&](std::vector<VocabEntry>& vocab) {
    const std::vector<std::string> kept = misspellings_not_turning_back(vocab, *term, misspellings);
    merge_vocab_term(vocab, *term, kept, [&] { return VocabEntry::make(*term, kept, added_at); });
  };
  // The other writers of the settings wait until this record is written and in place.
  const auto turn = app.state().config.writers_turn();
  const AppConfig base = app.state().config.get();
  AppConfig written = base;
  add_term(written.vocab);
  if (Status saved = write_config(written); !saved) return fail(std::move(saved.error()));

  // Put back under the settings lock. A change that landed during the write without taking its
  // turn is kept: the term goes into that record, which is then written again.
  std::optional<AppConfig> rewrite;
  const VocabEntry stored = app.state().config.with([&](AppConfig& current) {
    if (current == base) {
      current = written;
    } else {
      add_term(current.vocab);
      rewrite = current;
    }
    return entry_of(current.vocab, *term);
  });
  // The record in memory is right already; a failure here is mended by the next write.
  if (rewrite) (void)write_config(*rewrite);

  // The term as the vocabulary now holds it: what the settings file says of it.
  return dump(Json{{"added", stored.term}, {"misspellings", stored.misspellings}});
}

void mcp_call_tool(const ApplicationHandle& app, const BridgeHub& hub, const Json& params,
                   ToolDone done) {
  const Json* name = nullptr;
  if (params.is_object()) {
    if (auto found = params.find("name"); found != params.end() && found->is_string()) {
      name = &*found;
    }
  }
  if (!name) return done(fail(std::string(kMissingToolName)));
  Json arguments = Json::object();
  if (auto found = params.find("arguments"); found != params.end()) arguments = *found;

  const std::string& tool = name->get_ref<const std::string&>();
  ToolTextDone answer = wrap_text(std::move(done));
  if (tool == "dictation_status") return answer(mcp_dictation_status(app, hub));
  if (tool == "dictation_start") return mcp_dictation_start(app, std::move(answer));
  if (tool == "dictation_last") return answer(mcp_dictation_last(app));
  if (tool == "vocab_add") {
    // The settings write blocks (the file, the credential store): keep it off the server's thread.
    Status spawned = start_detached_thread(
        kVocabThreadName, [app, arguments, answer] { answer(mcp_vocab_add(app, arguments)); });
    if (!spawned) answer(fail(std::move(spawned.error())));
    return;
  }
  answer(fail(fmt::format(fmt::runtime(kUnknownTool), tool)));
}

}  // namespace vo
