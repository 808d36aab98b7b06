/*
 * Looks up a page command by name in a fixed table, decodes its arguments and turns the result
 * into the JSON text or error text given to the reply. Table bodies are thin: they read the
 * arguments, call a backend, a shared function or the state, and serialize what comes back. A
 * row's `Runs` value decides whether that happens inside the call or in a task. Failures travel as
 * `Result` errors from argument reading up to the reply, so a body returns at the first one.
 */
#include "shell/commands/invoke_handler.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/json/writer.h"
#include "history/history_store.h"
#include "history/metrics_log.h"
#include "settings/settings_json.h"
#include "settings/shared_records.h"
#include "shell/commands/command_args.h"
#include "shell/commands/command_bodies.h"
#include "speech/capture/input_devices.h"
#include "text/vocabulary/misspellings.h"

namespace vo {

namespace {

using Answer = Result<std::string>;
using Body = Answer (*)(const CommandContext&, const CommandArgs&);

// Main: the body runs and the reply is called before `invoke_handler` returns. Task: both happen
// in the work given to `spawn_task`, which keeps a blocking call off the main thread.
enum class Runs { Main, Task };

// One row of the table. `body` is a plain function pointer, so the lambdas capture nothing and get
// all they need from the context and the arguments; this also lets the table be a compile-time
// constant.
struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

constexpr std::uint64_t kDefaultMetricLimit = 10;
// Upper bound on the entries one call can ask for: a limit of 200 becomes 50, an absent one 10,
// and 0 stays 0.
constexpr std::uint64_t kMaxMetricLimit = 50;

// For operations with no value to give: success is answered as JSON `null`, since the reply must
// carry JSON text.
Answer null_or_error(const Status& status) {
  if (!status) return fail(status.error());
  return std::string("null");
}

// For plain text: the string is quoted and escaped into a JSON string. Text that is JSON already
// must not pass through here, or the page would get it as a string.
Answer text_or_error(const Result<std::string>& text) {
  if (!text) return fail(text.error());
  return json::string_text(*text);
}

// Writes the texts as a JSON array of strings in their given order; no texts give an empty array,
// not `null`.
std::string list_of_texts(const std::vector<std::string>& texts) {
  json::Writer writer;
  writer.begin_array();
  for (const std::string& text : texts) writer.string(text);
  writer.end_array();
  return writer.take();
}

// Each body decodes its arguments in the order of its keys; the first failure is the answer.
constexpr std::array kCommands = {
    Command{"get_config", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return serialize_app_config(c.app.state().config.get());
            }},
    Command{"save_config", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto config = args.settings("cfg");
              if (!config) return fail(config.error());
              // An absent or null `base` is no failure: it reads as none, and the record is then
              // saved as sent. A `base` of another kind ends the call before anything is saved.
              auto read = args.optional_settings("base");
              if (!read) return fail(read.error());
              return null_or_error(save_config(c, std::move(*config), *read));
            }},
    Command{"list_history", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto query = args.optional_text("query");
              if (!query) return fail(query.error());
              auto limit = args.optional_integer("limit");
              if (!limit) return fail(limit.error());
              auto offset = args.optional_integer("offset");
              if (!offset) return fail(offset.error());
              // Absent or null values ask for 20 entries from offset 0. Given numbers are passed
              // on as they are, negative ones included.
              auto page = list_history(c, *query, limit->value_or(20), offset->value_or(0));
              if (!page) return fail(page.error());
              return serialize_history_page(*page);
            }},
    Command{"delete_transcript", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto id = args.integer("id");
              if (!id) return fail(id.error());
              return null_or_error(delete_transcript(c, *id));
            }},
    Command{"update_transcript", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto id = args.integer("id");
              if (!id) return fail(id.error());
              // Read after `id`, so a call lacking both is answered with the error for `id`.
              auto text = args.text("text");
              if (!text) return fail(text.error());
              auto learned = update_transcript(c, *id, *text);
              if (!learned) return fail(learned.error());
              return serialize_vocab_learned_list(*learned);
            }},
    Command{"copy_transcript", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto id = args.integer("id");
              if (!id) return fail(id.error());
              return null_or_error(copy_transcript(c, *id));
            }},
    Command{"paste_transcript", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto id = args.integer("id");
              if (!id) return fail(id.error());
              return null_or_error(paste_transcript(c, *id));
            }},
    Command{"retry_transcript_cmd", Runs::Task,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto id = args.integer("id");
              if (!id) return fail(id.error());
              // The retry blocks its thread, hence the task; the new transcript is plain text and
              // is quoted for the page.
              return text_or_error(c.backends.retry_transcript(*id));
            }},
    Command{"paste_last_cmd", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return null_or_error(c.backends.paste_last());
            }},
    Command{"cancel_cmd", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              // Cancelling reports no outcome, so the answer is `null` whether or not a dictation
              // was running.
              c.backends.cancel_dictation();
              return std::string("null");
            }},
    Command{"get_status", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              json::Writer writer;
              write_json(writer, c.app.state().phase.get());
              return writer.take();
            }},
    Command{"get_overlay", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return serialize_overlay_state(c.app.state().status.get());
            }},
    Command{"usage_stats", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              HistoryStore* store = c.app.state().history.get();
              if (store == nullptr) return fail(std::string("History is not available"));
              auto stats = store->usage_stats();
              if (!stats) return fail(stats.error());
              return serialize_usage_stats(*stats);
            }},
    Command{"month_cost_estimate", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              auto cost = month_cost_estimate(c);
              if (!cost) return fail(cost.error());
              return json::number_text(*cost);
            }},
    Command{"recent_metrics", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto limit = args.optional_count("limit");
              if (!limit) return fail(limit.error());
              std::uint64_t wanted =
                  std::min(limit->value_or(kDefaultMetricLimit), kMaxMetricLimit);
              HistoryStore* store = c.app.state().history.get();
              // No store means an empty list, not the error that `usage_stats` gives.
              if (store == nullptr) return serialize_dictation_metrics({});
              return serialize_dictation_metrics(
                  recent_metrics(store->data_folder(), static_cast<std::size_t>(wanted)));
            }},
    Command{"list_input_devices", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return input_devices_json(c.backends.list_input_devices());
            }},
    Command{"start_mic_preview", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto device = args.text("deviceId");
              if (!device) return fail(device.error());
              return null_or_error(c.backends.start_mic_preview(*device));
            }},
    Command{"stop_mic_preview", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              c.backends.stop_mic_preview();
              return std::string("null");
            }},
    Command{"mic_preview_level", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return json::number_text(c.backends.read_preview_level());
            }},
    Command{"test_mic", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return text_or_error(test_mic(c));
            }},
    Command{"test_transcription", Runs::Task,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return text_or_error(c.backends.test_transcription());
            }},
    Command{"suggest_vocab_misspellings", Runs::Main,
            [](const CommandContext&, const CommandArgs& args) -> Answer {
              auto term = args.text("term");
              if (!term) return fail(term.error());
              return list_of_texts(suggest_misspellings(*term));
            }},
    Command{"get_bridge_status", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              // Already JSON text, so it is returned without quoting; `sign_out` and `get_session`
              // do the same.
              return c.backends.bridge_status_json();
            }},
    Command{"rotate_bridge_token", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              // Unlike the status, the rotated token comes as plain text and has to be quoted.
              return text_or_error(c.backends.rotate_bridge_token());
            }},
    Command{"open_window", Runs::Main,
            [](const CommandContext& c, const CommandArgs& args) -> Answer {
              auto name = args.text("name");
              if (!name) return fail(name.error());
              return null_or_error(open_window(c, *name));
            }},
    Command{"reregister_hotkeys", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return null_or_error(c.backends.register_hotkeys());
            }},
    // A task: the look waits for the keyboard hook's thread, which a microphone start may hold.
    Command{"shortcuts_held_elsewhere", Runs::Task,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return list_of_texts(c.backends.shortcuts_held_elsewhere());
            }},
    Command{"begin_hotkey_capture", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              // Opens a capture that the page has to close with `end_hotkey_capture`, which
              // registers the shortcuts again only when the last open one closes.
              c.backends.enter_hotkey_capture();
              return std::string("null");
            }},
    Command{"end_hotkey_capture", Runs::Main,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return null_or_error(end_hotkey_capture(c));
            }},
    Command{"start_desktop_sign_in", Runs::Task,
            [](const CommandContext& c, const CommandArgs&) -> Answer {
              return null_or_error(c.backends.start_desktop_sign_in());
            }},
    Command{"sign_out", Runs::Task,
            [](const CommandContext& c,
               const CommandArgs&) -> Answer { return c.backends.sign_out_json(); }},
    Command{"get_session", Runs::Main,
            [](const CommandContext& c,
               const CommandArgs&) -> Answer { return c.backends.session_json(); }},
};

// Linear search for an exact, case-sensitive name; with duplicate names the first row would win.
// The pointer refers to the constant table, so it stays valid for the whole run; null means there
// is no such command.
const Command* find_command(std::string_view name) {
  auto it = std::find_if(kCommands.begin(), kCommands.end(),
                         [&](const Command& command) { return command.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace

// Finds the row, then runs its body here or in a task. Each path calls `reply` once, given that
// `spawn_task` runs its work once.
void invoke_handler(const CommandContext& context, std::string_view command,
                    std::string_view args_json, CommandReply reply) {
  const Command* found = find_command(command);
  if (found == nullptr) {
    reply(fail(fmt::format("Command {} not found", command)));
    return;
  }
  // A main command can use the caller's views directly because it ends within the call. A task may
  // outlive them, so it takes its own copies of the context, name and arguments.
  if (found->runs == Runs::Main) {
    // Arguments that are not JSON do not stop a body that reads none: the failure shows only when
    // a key is read.
    reply(found->body(context, CommandArgs(command, args_json)));
    return;
  }
  // The task carries the whole call: its arguments are decoded there, after this call returned.
  context.spawn_task([context, body = found->body, name = std::string(command),
                      args = std::string(args_json),
                      reply = std::move(reply)] { reply(body(context, CommandArgs(name, args))); });
}

}  // namespace vo
