/*
 * Repairs run in place on one loaded record: small helpers each fix one kind of old value and
 * report whether they changed anything, and repair_loaded_config gathers those answers into the
 * flag that asks for a write. The order counts, because entries made from the old vocabulary text
 * must still go through the time check and the junk purge of the same load. Flags kept in the
 * record itself stop the two one-time migrations from running again.
 */
#include "settings/settings_repairs.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "settings/stop_words.h"

namespace vo {

namespace {

constexpr std::uint64_t kLegacyMaxRecordingMs = 180'000;
constexpr std::uint64_t kMaxRecordingMs = 600'000;
constexpr std::uint64_t kDefaultRetentionDays = 2;
constexpr std::size_t kMinVocabWordBytes = 2;

constexpr std::string_view kSwappedPushToTalk = "Ctrl+Win+Space";
constexpr std::string_view kSwappedHandsFree = "Ctrl+Win";

// Terms that older releases learned by mistake; compared with the trimmed term in ASCII lower
// case.
constexpr std::array<std::string_view, 4> kJunkTerms = {"can'", "geeki", "geekin", "geeking"};

// The whole term is compared, so "Geeking" is junk while "geeking out" is not.
bool is_junk_term(std::string_view trimmed_term) {
  const std::string lowered = to_lower_ascii(trimmed_term);
  return std::find(kJunkTerms.begin(), kJunkTerms.end(), lowered) != kJunkTerms.end();
}

// The older free-text vocabulary becomes one entry per word of two bytes or more.
bool convert_vocab_prompt(AppConfig& config) {
  // Existing entries win: the old text is then left where it is and not mixed in.
  if (!config.vocab.empty()) return false;
  const std::string_view trimmed = trim_white_space(config.vocabPrompt);
  if (trimmed.empty()) return false;
  for (std::string_view word : split_white_space(trimmed)) {
    // The limit counts bytes, not letters: "a" is dropped, but a lone "é" takes two bytes in UTF-8
    // and is kept.
    if (word.size() >= kMinVocabWordBytes) {
      config.vocab.push_back(VocabEntry::make(std::string(word), {}));
    }
  }
  // Must come after the loop, since the words are views into this string. Emptying it also keeps
  // the next load from converting it again.
  config.vocabPrompt.clear();
  return true;
}

bool repair_missing_added_at(AppConfig& config) {
  bool changed = false;
  for (auto& entry : config.vocab) {
    if (entry.addedAt <= 0) {
      entry.addedAt = kRepairedAddedAt;
      changed = true;
    }
  }
  return changed;
}

// Early releases shipped the two chords the other way round.
bool repair_swapped_hotkeys(Hotkeys& hotkeys) {
  // Both chords must match the old pair; a user who had changed either one keeps both settings.
  if (!equals_ignore_ascii_case(trim_white_space(hotkeys.pushToTalk), kSwappedPushToTalk) ||
      !equals_ignore_ascii_case(trim_white_space(hotkeys.handsFree), kSwappedHandsFree)) {
    return false;
  }
  hotkeys.pushToTalk = "Ctrl+Win";
  hotkeys.handsFree = "Ctrl+Win+Space";
  return true;
}

}  // namespace

void purge_junk_vocabulary(std::vector<VocabEntry>& vocab) {
  std::erase_if(vocab, [](VocabEntry& entry) {
    const std::string_view term = trim_white_space(entry.term);
    if (term.empty() || is_stop_word(term) || is_junk_term(term)) return true;
    std::erase_if(entry.misspellings, [term](const std::string& misspelling) {
      // The untrimmed misspelling is compared with the trimmed term.
      return is_stop_word(misspelling) || trim_white_space(misspelling).empty() ||
             equals_ignore_ascii_case(misspelling, term);
    });
    return false;
  });
}

bool repair_loaded_config(AppConfig& config) {
  bool must_write = false;

  if (config.audioRetentionDays == 0) config.audioRetentionDays = kDefaultRetentionDays;

  // The |= form runs the helper even when must_write is already true; a short-circuiting || would
  // skip later repairs.
  must_write |= convert_vocab_prompt(config);
  must_write |= repair_missing_added_at(config);

  // Only the exact old value of 180,000 ms is raised; 120,000 ms, for example, stays.
  if (config.maxRecordingMs == kLegacyMaxRecordingMs) {
    config.maxRecordingMs = kMaxRecordingMs;
    must_write = true;
  }

  must_write |= repair_swapped_hotkeys(config.hotkeys);

  // The flag is set together with the change, so a user who later turns the option back on keeps
  // it on.
  if (!config.migratedSttVocabPromptOff) {
    config.vocabInPrompt = false;
    config.migratedSttVocabPromptOff = true;
    must_write = true;
  }

  if (!config.migratedToxicVocabPurgeV1) {
    purge_junk_vocabulary(config.vocab);
    config.autoLearnVocab = false;
    config.migratedToxicVocabPurgeV1 = true;
    must_write = true;
  }
  return must_write;
}

}  // namespace vo
