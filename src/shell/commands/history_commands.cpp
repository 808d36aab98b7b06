/*
 * Serves the page's history commands from the application's history store, and each answers an
 * error when there is no store. Commands that use one entry's text read the row first, so an
 * unknown id ends in "Not found" before anything changes. An edit goes further: the new text is
 * stored, then compared with the old one to teach the vocabulary. Toasts and the history-updated
 * event come after the work has succeeded, so a failure returns only its error text.
 */
#include <fmt/format.h>

#include "common/unicode.h"
#include "history/history_store.h"
#include "session/pipeline/deliver_text.h"
#include "settings/page_events.h"
#include "shell/commands/command_bodies.h"
#include "shell/shell_texts.h"
#include "text/learning/vocab_learn.h"
#include "text/spelling/spelling_dictionary.h"

namespace vo {

namespace {

constexpr std::string_view kHistoryUnavailable = "History is not available";

// The entry of `id`, or "Not found".
Result<TranscriptRow> fetch_entry(HistoryStore& store, std::int64_t id) {
  auto entry = store.get(id);
  // Two failures are kept apart: the outer result is the store's own error, the inner optional
  // says that no row has this id.
  if (!entry) return fail(entry.error());
  if (!*entry) return fail(std::string(kNotFound));
  return std::move(**entry);
}

}  // namespace

Result<HistoryPage> list_history(const CommandContext& context, std::optional<std::string> query,
                                 std::int64_t limit, std::int64_t offset) {
  HistoryStore* store = context.app.state().history.get();
  if (store == nullptr) return fail(std::string(kHistoryUnavailable));
  std::optional<std::string_view> search;
  // `search` is a view into `query`, which outlives both store calls.
  if (query) search = *query;
  auto rows = store->list_page(search, limit, offset);
  if (!rows) return fail(rows.error());
  // Counted with the same search but without limit and offset: 45 matches shown 20 at a time give
  // a total of 45 on each page.
  auto total = store->count(search);
  if (!total) return fail(total.error());
  return HistoryPage{std::move(*rows), *total};
}

Status delete_transcript(const CommandContext& context, std::int64_t id) {
  HistoryStore* store = context.app.state().history.get();
  if (store == nullptr) return fail(std::string(kHistoryUnavailable));
  if (Status deleted = store->delete_entry(id); !deleted) return deleted;
  show_toast(context.app, "Deleted");
  context.app.emit(kHistoryUpdatedEvent, "null");
  return ok();
}

Result<std::vector<VocabLearned>> update_transcript(const CommandContext& context, std::int64_t id,
                                                    const std::string& text) {
  HistoryStore* store = context.app.state().history.get();
  if (store == nullptr) return fail(std::string(kHistoryUnavailable));
  auto entry = fetch_entry(*store, id);
  if (!entry) return fail(entry.error());
  // `entry` was read before this write, so it still holds the old text that the steps below
  // compare with.
  if (Status updated = store->update_text(id, text); !updated) return fail(updated.error());

  AppConfig copy = context.app.state().config.get();
  // Asked only of an edit that can teach something: without a vocabulary it is loaded for it.
  std::shared_ptr<const SpellingDictionary> dictionary;
  if (is_similar_edit(entry->text, text, kLenientEditThreshold)) {
    dictionary = context.vocab_host->spelling_dictionary();
  }
  std::vector<VocabLearned> learned =
      find_vocab_corrections(copy, entry->text, text, /*lenient=*/true, dictionary.get());
  // The edit is already stored here: when learning fails, the caller gets the error, the new text
  // stays, and no history-updated event is sent.
  if (Status applied = apply_learned_vocab(*context.vocab_host, learned); !applied) {
    return fail(applied.error());
  }
  // A change only in the outer white space, such as "hello" to "hello ", gets no toast.
  if (learned.empty() && trim_white_space(entry->text) != trim_white_space(text)) {
    show_toast(context.app, "Saved. No new vocabulary from this edit.");
  }
  context.app.emit(kHistoryUpdatedEvent, "null");
  return learned;
}

Status copy_transcript(const CommandContext& context, std::int64_t id) {
  HistoryStore* store = context.app.state().history.get();
  if (store == nullptr) return fail(std::string(kHistoryUnavailable));
  auto entry = fetch_entry(*store, id);
  if (!entry) return fail(entry.error());
  if (Status copied = context.backends.set_clipboard_text(entry->text); !copied) return copied;
  show_toast(context.app, "Copied");
  return ok();
}

Status paste_transcript(const CommandContext& context, std::int64_t id) {
  AppState& state = context.app.state();
  HistoryStore* store = state.history.get();
  if (store == nullptr) return fail(std::string(kHistoryUnavailable));
  auto entry = fetch_entry(*store, id);
  if (!entry) return fail(entry.error());
  // Set before the paste, so the entry stays the last transcript even when pasting fails.
  state.last_transcript.set(entry->text);
  bool restore = state.config.with([](const AppConfig& config) { return config.restoreClipboard; });
  if (Status pasted = context.backends.paste_text(entry->text, restore); !pasted) return pasted;
  show_toast(context.app, "Pasted");
  return ok();
}

Result<double> month_cost_estimate(const CommandContext& context) {
  HistoryStore* store = context.app.state().history.get();
  if (store == nullptr) return fail(std::string(kHistoryUnavailable));
  auto stats = store->usage_stats();
  if (!stats) return fail(stats.error());
  return stats->month.costUsd;
}

}  // namespace vo
