// Turning the pairs of an edit into vocabulary: the filters a pair must pass, the merge into the
// settings vocabulary, and putting the result in place with its announcements.

#include "text/learning/vocab_learn.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "common/json/writer.h"
#include "common/unicode.h"
#include "settings/page_events.h"
#include "settings/settings_json.h"
#include "settings/stop_words.h"
#include "text/learning/learning_text.h"

namespace vo {

namespace {

constexpr std::string_view kLearnedPhase = "learned";
constexpr char kAddedToast[] = "Added “{}” to vocabulary";
constexpr char kLearnedStatus[] = "Learned “{}” (was “{}”)";

constexpr std::size_t kMinTermWordBytes = 4;

std::function<VocabEntry()> fresh_entry(std::string_view term, std::string_view misspelling) {
  return [term, misspelling] {
    return VocabEntry::make(std::string(term), {std::string(misspelling)});
  };
}

bool is_learnable_term_word(std::string_view word) {
  return word.size() >= kMinTermWordBytes && !is_learning_stop_word(word) && !is_stop_word(word);
}

// The filters of one pair, on its trimmed sides.
bool pair_passes_filters(std::string_view m, std::string_view t) {
  if (m.empty() || t.empty() || equals_ignore_ascii_case(m, t)) return false;
  const std::vector<std::string_view> wm = split_words(m);
  const std::vector<std::string_view> wt = split_words(t);
  if (wm.size() <= 1 && wt.size() <= 1) {
    if (!is_learnable_correction(m, t, false)) return false;
  } else {
    // A phrase must keep a word and gain one that is worth learning.
    if (wm.empty() || wt.empty()) return false;
    const bool shares_word = std::any_of(wm.begin(), wm.end(), [&](std::string_view a) {
      return std::any_of(wt.begin(), wt.end(),
                         [&](std::string_view b) { return equals_ignore_ascii_case(a, b); });
    });
    if (!shares_word || std::none_of(wt.begin(), wt.end(), is_learnable_term_word)) return false;
  }
  if (wt.size() == 1 && is_stop_word(t)) return false;
  if (wm.size() == 1 && is_stop_word(m)) return false;
  return true;
}

// A pair that the put-back added, with the entry it created, so that a second merge onto a
// record that changed meanwhile adds the very same entry.
struct AddedPair {
  VocabLearned learned;
  std::optional<VocabEntry> created;
};

// The user's correction of `misspelling` into `term` contradicts every rule that turns `term`
// back into `misspelling` (the Common terms pack's "team's" -> "Teams" after the user taught
// "Teams" -> "team's"): such misspellings leave the entries of `misspelling`, or the rule would
// undo the learned one in every later dictation. Whether any did.
bool drop_contradicted_misspellings(std::vector<VocabEntry>& vocab, std::string_view term,
                                    std::string_view misspelling) {
  bool dropped = false;
  for (VocabEntry& entry : vocab) {
    if (!equals_ignore_ascii_case(trim_spaces(entry.term), misspelling)) continue;
    dropped |= std::erase_if(entry.misspellings, [&](const std::string& known) {
                 return equals_ignore_ascii_case(trim_spaces(known), term);
               }) > 0;
  }
  return dropped;
}

// A pair of phrases as many words long that differ in some words ("Teams folder" -> "team's
// folder") corrects each of those words in its context; the rules that turn such a word back
// contradict the lesson just as well. Whether any was dropped.
bool drop_contradicted_word_rules(std::vector<VocabEntry>& vocab, std::string_view t,
                                  std::string_view m) {
  const std::vector<std::string_view> wt = split_words(t);
  const std::vector<std::string_view> wm = split_words(m);
  if (wt.size() < 2 || wt.size() != wm.size()) return false;
  bool dropped = false;
  for (std::size_t i = 0; i < wt.size(); ++i) {
    if (!equals_ignore_ascii_case(wt[i], wm[i])) {
      dropped |= drop_contradicted_misspellings(vocab, wt[i], wm[i]);
    }
  }
  return dropped;
}

// What learning one pair did to the list.
struct LearnedChange {
  VocabMerge merge;
  bool changed;  // the merge added something, or a contradicted misspelling was dropped
};

LearnedChange learn_pair(std::vector<VocabEntry>& vocab, std::string_view t, std::string_view m,
                         const std::function<VocabEntry()>& make_entry) {
  const VocabMerge merge = merge_vocab_term(vocab, t, std::array{std::string(m)}, make_entry);
  bool dropped = drop_contradicted_misspellings(vocab, t, m);
  dropped |= drop_contradicted_word_rules(vocab, t, m);
  return {merge, merge != VocabMerge::AlreadyKnown || dropped};
}

}  // namespace

VocabMerge merge_vocab_term(std::vector<VocabEntry>& vocab, std::string_view term,
                            std::span<const std::string> misspellings,
                            const std::function<VocabEntry()>& make_entry) {
  auto entry = std::find_if(vocab.begin(), vocab.end(), [&](const VocabEntry& e) {
    return equals_ignore_ascii_case(e.term, term);
  });
  if (entry == vocab.end()) {
    vocab.push_back(make_entry());
    return VocabMerge::AddedEntry;
  }
  std::set<std::string> held;
  for (const std::string& known : entry->misspellings) held.insert(to_lower_ascii(known));
  VocabMerge merge = VocabMerge::AlreadyKnown;
  for (const std::string& misspelling : misspellings) {
    if (!held.insert(to_lower_ascii(misspelling)).second) continue;
    entry->misspellings.push_back(misspelling);
    merge = VocabMerge::AddedMisspelling;
  }
  return merge;
}

std::vector<std::string> misspellings_not_turning_back(const std::vector<VocabEntry>& vocab,
                                                       std::string_view term,
                                                       std::span<const std::string> misspellings) {
  const std::string_view wanted = trim_spaces(term);
  std::vector<std::string> kept;
  for (const std::string& misspelling : misspellings) {
    const std::string_view m = trim_spaces(misspelling);
    const bool turns_back = std::any_of(vocab.begin(), vocab.end(), [&](const VocabEntry& entry) {
      return equals_ignore_ascii_case(trim_spaces(entry.term), m) &&
             std::any_of(entry.misspellings.begin(), entry.misspellings.end(),
                         [&](const std::string& known) {
                           return equals_ignore_ascii_case(trim_spaces(known), wanted);
                         });
    });
    if (!turns_back) kept.push_back(misspelling);
  }
  return kept;
}

std::vector<VocabLearned> find_vocab_corrections(AppConfig& config, std::string_view old_text,
                                                 std::string_view new_text, bool lenient,
                                                 const SpellingDictionary* dictionary) {
  std::vector<VocabLearned> learned;
  const double threshold = lenient ? kLenientEditThreshold : kStrictEditThreshold;
  if (!is_similar_edit(old_text, new_text, threshold)) return learned;

  std::vector<EditPair> pairs = learn_from_edit(old_text, new_text, dictionary);
  const std::size_t limit = lenient ? kLenientPairLimit : kStrictPairLimit;
  if (pairs.size() > limit) pairs.resize(limit);

  for (const EditPair& pair : pairs) {
    const std::string_view m = trim_spaces(pair.misspelling);
    const std::string_view t = trim_spaces(pair.term);
    if (!pair_passes_filters(m, t)) continue;
    if (!learn_pair(config.vocab, t, m, fresh_entry(t, m)).changed) continue;
    learned.push_back({pair.term, pair.misspelling});
  }
  return learned;
}

Status apply_learned_vocab(VocabLearningHost& app, std::span<const VocabLearned> learned) {
  if (learned.empty()) return ok();

  // The current record, not the caller's copy: a change that landed since the caller copied
  // the settings (a save, another learner, an added term) must survive.
  std::unique_lock<std::mutex> turn = app.settings_writers_turn();
  const AppConfig base = app.settings_copy();
  AppConfig written = base;
  std::vector<AddedPair> added;
  for (const VocabLearned& pair : learned) {
    const std::string_view t = trim_spaces(pair.term);
    const std::string_view m = trim_spaces(pair.misspelling);
    const LearnedChange change = learn_pair(written.vocab, t, m, fresh_entry(t, m));
    if (!change.changed) continue;
    std::optional<VocabEntry> created;
    if (change.merge == VocabMerge::AddedEntry) created = written.vocab.back();
    added.push_back({pair, std::move(created)});
  }
  if (added.empty()) return ok();

  // Written before it is put in place: a failed write leaves the application's record as it was.
  if (Status saved = app.write_settings(written); !saved) return saved;

  Hotkeys hotkeys;
  std::optional<AppConfig> rewrite;
  app.change_settings([&](AppConfig& current) {
    if (current == base) {
      current = written;
    } else {
      // Another change landed during the write: add the same pairs to it, and write again
      // below so the file does not miss that change.
      for (const AddedPair& pair : added) {
        const std::string_view t = trim_spaces(pair.learned.term);
        const std::string_view m = trim_spaces(pair.learned.misspelling);
        learn_pair(current.vocab, t, m,
                   pair.created ? std::function<VocabEntry()>([&] { return *pair.created; })
                                : fresh_entry(t, m));
      }
      rewrite = current;
    }
    hotkeys = current.hotkeys;
  });
  // The record in memory is already right; a failure here is mended by the next write.
  if (rewrite) (void)app.write_settings(*rewrite);
  turn = {};  // the next writer's turn; the announcements wait for nothing of it

  app.emit(kConfigChangedEvent, serialize_hotkeys(hotkeys));
  for (const AddedPair& pair : added) {
    app.emit(kVocabLearnedEvent, serialize_vocab_learned(pair.learned));
    app.emit(kToastEvent, json::string_text(fmt::format(kAddedToast, pair.learned.term)));
    app.set_status(kLearnedPhase,
                   fmt::format(kLearnedStatus, pair.learned.term, pair.learned.misspelling));
    app.reset_to_idle_later(kLearnedStatusDuration);
  }
  return ok();
}

}  // namespace vo
