/*
 * Waits for the user to correct a delivered text and turns that correction into learned
 * vocabulary. The launcher starts up to two polling loops, which share the host but keep their own
 * copy of the text. The field loop reads the focused element, classifies what it finds and lets an
 * edit settle; the clipboard loop acts on a similar text at once. Both hand the edited text to
 * learn_from and stop when it returns true, when learning is switched off or when their polls run
 * out.
 */
#include "text/learning/vocab_watchers.h"

#include <exception>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/threads.h"
#include "text/learning/learning_text.h"
#include "text/learning/vocab_learn.h"
#include "text/spelling/spelling_dictionary.h"

namespace vo {

namespace {

// Both limits count bytes, not characters, so one three-byte character passes the first. A text of
// exactly 3 bytes gets the field watcher alone.
constexpr std::size_t kMinFieldWatchBytes = 3;
constexpr std::size_t kMinClipboardWatchBytes = 4;
constexpr char kFieldWatcherName[] = "vo-field-watch";
constexpr char kClipboardWatcherName[] = "vo-clip-watch";
constexpr char kNotStartedLog[] = "Velmora Ondrel could not start the {} vocabulary watcher: {}";

// Copies the settings and learns from `edited` in the strict mode. True when something was
// learned and put in place; a failed write is dropped without a message.
bool learn_from(VocabWatcherHost& app, std::string_view delivered, std::string_view edited) {
  AppConfig copy = app.settings_copy();
  // Held in a local so that the raw pointer passed below stays valid even if the host replaces its
  // dictionary meanwhile.
  const std::shared_ptr<const SpellingDictionary> dictionary = app.spelling_dictionary();
  std::vector<VocabLearned> learned =
      find_vocab_corrections(copy, delivered, edited, false, dictionary.get());
  // Runs for an empty list too; the result is then still false, so the caller keeps polling.
  const Status applied = apply_learned_vocab(app, learned);
  return applied && !learned.empty();
}

bool learning_on(const VocabWatcherHost& app) {
  return app.settings_copy().autoLearnVocab;
}

}  // namespace

Status launch_detached_thread(std::string name, std::function<void()> body) {
  return start_detached_thread(std::move(name), std::move(body));
}

void start_vocab_watchers(std::shared_ptr<VocabWatcherHost> app, std::string text,
                          const WatcherLauncher& launch) {
  const std::size_t trimmed = trim_spaces(text).size();
  if (trimmed < kMinFieldWatchBytes) return;
  // The thread can outlive this call, so the lambda owns the text and a share of the host. It
  // copies both because the clipboard watcher below needs them again; that one, as the last user,
  // moves them.
  Status field =
      launch(kFieldWatcherName, [app, text] { watch_focused_field_for_edits(*app, text); });
  if (!field) log_error(kNotStartedLog, "field", field.error());
  if (trimmed < kMinClipboardWatchBytes) return;
  Status clipboard = launch(kClipboardWatcherName, [app = std::move(app), text = std::move(text)] {
    watch_clipboard_for_edits(*app, text);
  });
  if (!clipboard) log_error(kNotStartedLog, "clipboard", clipboard.error());
}

std::string_view field_reading_name(FieldReading reading) {
  switch (reading) {
    case FieldReading::Unchanged:
      return "unchanged";
    case FieldReading::Unrelated:
      return "unrelated";
    case FieldReading::Left:
      return "left";
    case FieldReading::Edited:
      return "edited";
  }
  return "unrelated";
}

// Similarity is tested before length, so a short text that is still similar counts as edited. For
// 30 trimmed bytes delivered the limit is 10: 9 bytes read give Left, 10 give Unrelated.
FieldReading classify_field_text(std::string_view delivered, std::string_view current) {
  const std::string_view delivered_trimmed = trim_spaces(delivered);
  const std::string_view current_trimmed = trim_spaces(current);
  if (current_trimmed == delivered_trimmed) return FieldReading::Unchanged;
  if (is_similar_edit(delivered, current, kStrictEditThreshold)) return FieldReading::Edited;
  return current_trimmed.size() < delivered_trimmed.size() / 3 ? FieldReading::Left
                                                               : FieldReading::Unrelated;
}

void watch_focused_field_for_edits(VocabWatcherHost& app, std::string delivered) {
  const Clock& clock = app.clock();
  clock.sleep_for(kFieldWatchStartWait);
  // The edited text seen at the last poll, and when it was first seen; set and cleared together.
  std::optional<std::string> last;
  std::optional<Clock::SteadyTime> since;
  const auto clear = [&] {
    last.reset();
    since.reset();
  };

  // 112 polls of 400 ms make 44.8 s after the starting wait, plus the time the readings take.
  for (int poll = 0; poll < kFieldPolls; ++poll) {
    clock.sleep_for(kFieldPollWait);
    // Asked again at every poll; switching learning off ends this watch for good, even if it is
    // switched on again later.
    if (!learning_on(app)) return;
    AccessibilityTree* tree = app.accessibility_tree();
    std::optional<std::string> current = tree ? read_focused_text(*tree) : std::nullopt;
    // An unreadable field does not end the watch, but an edit seen before has to settle from the
    // start.
    if (!current) {
      clear();
      continue;
    }
    // Here `continue` goes on to the next poll, while `break` leaves only the switch and leads to
    // the settling check.
    switch (classify_field_text(delivered, *current)) {
      case FieldReading::Unchanged:
      case FieldReading::Unrelated:
        clear();
        continue;
      case FieldReading::Left:
        return;
      case FieldReading::Edited:
        break;
    }
    // A first sight or further typing restarts the wait. Spaces added at the ends do not, as both
    // sides are trimmed.
    if (!last || trim_spaces(*last) != trim_spaces(*current)) {
      last = std::move(*current);
      since = clock.steady_now();
      continue;
    }
    // `since` has a value here because it is set together with `last`. If readings took no time,
    // an unchanged edit would pass at the fourth poll after its first sight: 4 x 400 ms is no
    // longer below 1600 ms.
    if (clock.steady_now() - *since < kFieldSettleTime) continue;
    if (learn_from(app, delivered, *current)) return;
    // Nothing learned (or not written): the same text is tried again once it settled anew.
    since = clock.steady_now();
  }
}

void watch_clipboard_for_edits(VocabWatcherHost& app, std::string delivered) {
  const Clock& clock = app.clock();
  const std::string_view delivered_trimmed = trim_spaces(delivered);
  for (int poll = 0; poll < kClipboardPolls; ++poll) {
    clock.sleep_for(kClipboardPollWait);
    if (!learning_on(app)) return;
    Result<std::string> clipboard = app.get_clipboard_text();
    if (!clipboard) continue;
    const std::string_view copied = trim_spaces(*clipboard);
    if (copied.empty() || copied == delivered_trimmed) continue;
    if (!is_similar_edit(delivered, copied, kStrictEditThreshold)) continue;
    // There is no settling time here; after a false result the same copied text is tried again at
    // the next poll.
    if (learn_from(app, delivered, copied)) return;
  }
}

std::optional<std::string> read_element_value(const AccessibleElement& element) {
  if (std::optional<std::string> value = element.value(); value && !trim_spaces(*value).empty()) {
    return value;
  }
  if (!element.has_text()) return std::nullopt;
  if (std::optional<std::string> text = element.document_text();
      text && !trim_spaces(*text).empty()) {
    return text;
  }
  std::string visible;
  // Missing and empty ranges add no blank line: "a", none, "b" become "a\nb".
  for (const std::optional<std::string>& range : element.visible_texts()) {
    if (!range || range->empty()) continue;
    if (!visible.empty()) visible += '\n';
    visible += *range;
  }
  if (trim_spaces(visible).empty()) return std::nullopt;
  return visible;
}

std::optional<std::string> read_focused_text(AccessibilityTree& tree) {
  const std::shared_ptr<AccessibleElement> focused = tree.focused_element();
  if (!focused) return std::nullopt;
  if (auto text = read_element_value(*focused)) return text;

  // The nearest parent with a text; the highest one reached is where the search starts.
  std::shared_ptr<AccessibleElement> highest = focused;
  for (int level = 0; level < kFocusParentLimit; ++level) {
    std::shared_ptr<AccessibleElement> parent = highest->parent();
    if (!parent) break;
    highest = parent;
    if (auto text = read_element_value(*highest)) return text;
  }

  // Searches downwards from the highest parent first, then from the focused element if that gave
  // no text. One candidate is tried per root, so a blank one moves on to the next root.
  for (const auto& root : {highest, focused}) {
    if (std::shared_ptr<AccessibleElement> found = root->find_first_with_text()) {
      if (auto text = read_element_value(*found)) return text;
    }
  }
  return std::nullopt;
}

}  // namespace vo
