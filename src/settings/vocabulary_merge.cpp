#include "settings/vocabulary_merge.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/unicode.h"

namespace vo {
namespace {

// An item of a list: its key and which repeat of that key it is, counted from the list's start.
using Identity = std::pair<std::string, std::size_t>;

template <typename T, typename KeyOf>
std::map<Identity, std::size_t> index_of(const std::vector<T>& items, const KeyOf& key_of) {
  std::map<Identity, std::size_t> index;
  std::map<std::string, std::size_t> repeats;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string key = key_of(items[i]);
    const std::size_t repeat = repeats[key]++;
    index.emplace(Identity{std::move(key), repeat}, i);
  }
  return index;
}

template <typename T>
const T* find(const std::vector<T>& items, const std::map<Identity, std::size_t>& index,
              const Identity& identity) {
  const auto found = index.find(identity);
  return found == index.end() ? nullptr : &items[found->second];
}

// The three-way merge of one list: `current` in its order, less what the saver removed, each
// item the saver changed or added as `merge_changed` (base: the item as read, or none; the
// saver's item; the current one) makes it; then, in the saver's order, what it added or changed
// that `current` does not hold.
template <typename T, typename KeyOf>
std::vector<T> merge_list(const std::vector<T>& read, const std::vector<T>& saved,
                          const std::vector<T>& current, const KeyOf& key_of,
                          const std::function<T(const T*, const T&, const T&)>& merge_changed) {
  const auto read_index = index_of(read, key_of);
  const auto saved_index = index_of(saved, key_of);
  const auto current_index = index_of(current, key_of);
  std::vector<T> merged;
  std::vector<const Identity*> current_order(current.size());
  for (const auto& [identity, at] : current_index) current_order[at] = &identity;
  for (std::size_t at = 0; at < current.size(); ++at) {
    const Identity& identity = *current_order[at];
    const T* as_read = find(read, read_index, identity);
    const T* as_saved = find(saved, saved_index, identity);
    if (as_read && !as_saved) continue;  // the saver removed it
    if (as_saved && (!as_read || !(*as_saved == *as_read))) {
      merged.push_back(merge_changed(as_read, *as_saved, current[at]));
    } else {
      merged.push_back(current[at]);
    }
  }
  std::vector<const Identity*> saved_order(saved.size());
  for (const auto& [identity, at] : saved_index) saved_order[at] = &identity;
  for (std::size_t at = 0; at < saved.size(); ++at) {
    const Identity& identity = *saved_order[at];
    if (current_index.contains(identity)) continue;
    const T* as_read = find(read, read_index, identity);
    // Removed elsewhere meanwhile: it stays removed unless the saver changed it.
    if (as_read && *as_read == saved[at]) continue;
    merged.push_back(saved[at]);
  }
  return merged;
}

template <typename T>
T changed_or_current(const T* as_read, const T& saved, const T& current) {
  return as_read && !(*as_read == saved) ? saved : current;
}

VocabEntry merge_entry(const VocabEntry* as_read, const VocabEntry& saved,
                       const VocabEntry& current) {
  VocabEntry merged;
  merged.term = changed_or_current(as_read ? &as_read->term : nullptr, saved.term, current.term);
  merged.addedAt =
      changed_or_current(as_read ? &as_read->addedAt : nullptr, saved.addedAt, current.addedAt);
  static const std::vector<std::string> kNone;
  merged.misspellings = merge_list<std::string>(
      as_read ? as_read->misspellings : kNone, saved.misspellings, current.misspellings,
      [](const std::string& misspelling) { return misspelling; },
      [](const std::string*, const std::string& misspelling, const std::string&) {
        return misspelling;
      });
  return merged;
}

}  // namespace

void merge_vocabulary_changed_elsewhere(AppConfig& saved, const AppConfig& read,
                                        const AppConfig& current) {
  saved.vocab = merge_list<VocabEntry>(
      read.vocab, saved.vocab, current.vocab,
      [](const VocabEntry& entry) { return to_lower_ascii(entry.term); }, merge_entry);
  const auto merge_field = [&](auto member) {
    saved.*member = saved.*member == read.*member ? current.*member : saved.*member;
  };
  merge_field(&AppConfig::vocabPrompt);
  merge_field(&AppConfig::devVocabSeedImported);
  merge_field(&AppConfig::generalVocabSeedImported);
  merge_field(&AppConfig::writerVocabSeedImported);
  merge_field(&AppConfig::chatVocabSeedImported);
}

}  // namespace vo
