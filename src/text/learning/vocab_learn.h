#pragma once
// Learning vocabulary from the user's corrections. The text as it was (old) and as the user
// changed it (new) are compared word by word; a replaced word, or a short phrase around it,
// that looks like a mishearing becomes a pair of a misspelling (from the old text) and a term
// (from the new text), which is added to the settings vocabulary.
//
// Two modes: the history edit learns leniently, the watchers that follow a delivery learn
// strictly (a higher similarity gate, fewer pairs per comparison).
//
// A heard word that the dictation language's spelling dictionary spells is an ordinary word of
// the language ("Bild", "Teams"): its correction is learned with a kept neighbour ("Bild ist" ->
// "Build ist"), so that it applies where it was taught and not to every later use of the word.
//
// Texts are UTF-8. Lengths are bytes unless characters are named; "equal ignoring case" folds
// only the ASCII letters A to Z. All functions but `apply_learned_vocab` are pure and may run on
// any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "settings/app_config.h"
#include "settings/shared_records.h"
#include "text/learning/vocab_learning_host.h"

namespace vo {

class SpellingDictionary;

inline constexpr double kLenientEditThreshold = 0.40;
inline constexpr double kStrictEditThreshold = 0.55;
inline constexpr std::size_t kLenientPairLimit = 8;
inline constexpr std::size_t kStrictPairLimit = 2;
// Character similarity of the whole texts that makes an edit without enough kept words.
inline constexpr double kEditCharacterSimilarity = 0.78;
// How long the "learned" status stays before the return to idle.
inline constexpr std::chrono::milliseconds kLearnedStatusDuration{3200};

// One learned correction as found in an edit: each side one word, or two or three words of its
// text joined by single spaces, without surrounding white space.
struct EditPair {
  std::string misspelling;
  std::string term;

  bool operator==(const EditPair&) const = default;
};

// What merge_vocab_term did to the list.
enum class VocabMerge { AddedEntry, AddedMisspelling, AlreadyKnown };

// The vocabulary's merge rule, for learned pairs and for terms added from outside: the first
// entry whose term equals `term` ignoring case gets each of `misspellings` it does not hold yet
// (ignoring case, also against those added before it in the same call); without such an entry
// `make_entry` supplies a new one, put at the end.
VocabMerge merge_vocab_term(std::vector<VocabEntry>& vocab, std::string_view term,
                            std::span<const std::string> misspellings,
                            const std::function<VocabEntry()>& make_entry);

// Of `misspellings` to be added for `term`, those that do not turn back a correction `vocab`
// already makes: a misspelling m is left out when an entry whose term is m (ignoring case) holds
// `term` among its misspellings, since the two rules would undo each other and the one there first
// (such as a correction the user taught) stands. In their order.
std::vector<std::string> misspellings_not_turning_back(const std::vector<VocabEntry>& vocab,
                                                       std::string_view term,
                                                       std::span<const std::string> misspellings);

// Decides whether `new_text` is an edit of `old_text`, extracts its pairs (with `dictionary`, the
// dictation language's, as `learn_from_edit` does), filters them and adds the survivors to
// `config.vocab` (a new entry at the end, or a misspelling appended to the entry that holds the
// term). A learned pair also takes its term out of the misspellings of the entries whose term is
// its misspelling, which would turn the user's word back; a pair learned with its context does so
// for the word it corrects ("Teams folder" -> "team's folder" takes "team's" out of "Teams").
// Returns the pairs that changed the list, in the order found; pairs learned earlier in the same
// call count as known for the later ones. Nothing is written, locked or emitted.
std::vector<VocabLearned> find_vocab_corrections(AppConfig& config, std::string_view old_text,
                                                 std::string_view new_text, bool lenient,
                                                 const SpellingDictionary* dictionary = nullptr);

// Puts the learned pairs into the application's current settings record under its lock, with
// the merge rules of `find_vocab_corrections` (a pair another change already added is
// skipped), writes the record, and announces each added pair: one config-changed event, then
// per pair the vocab-learned event, the toast "Added “{}” to vocabulary", the status
// ("learned", "Learned “{}” (was “{}”)") and the return to idle after 3200 ms. An empty list
// does nothing. A failed write returns its error text and leaves the application's record
// untouched, with nothing emitted.
Status apply_learned_vocab(VocabLearningHost& app, std::span<const VocabLearned> learned);

// Is `new_text` an edited version of `old_text`: not equal when trimmed, not mostly deleted,
// and either enough of the old words kept (share ≥ threshold) or the whole texts similar in
// characters (≥ 0.78).
bool is_similar_edit(std::string_view old_text, std::string_view new_text, double threshold);

// The candidate pairs of an edit, in the order found: a position-by-position comparison when
// both texts have as many words, else an alignment that also finds a word split in two. A
// learnable replacement of a heard word that `dictionary` spells, as written or in lower case, is
// a pair of that word and a kept neighbour, as for a word that cannot be learned alone; without a
// kept neighbour nothing is learned of it. `dictionary` may be null: every word is then learned
// alone.
std::vector<EditPair> learn_from_edit(std::string_view old_text, std::string_view new_text,
                                      const SpellingDictionary* dictionary = nullptr);

// Is replacing `old_word` by `new_word` a learnable mishearing.
bool is_learnable_correction(std::string_view old_word, std::string_view new_word, bool strict);

// The one text is the other with something appended (ASCII case ignored), and they differ.
bool is_prefix_variant(std::string_view a, std::string_view b);

// The words of a text: split at white space, each piece stripped at both ends of characters
// that are neither letters, digits, the apostrophe nor the hyphen; empty pieces dropped. Views
// into `text`.
std::vector<std::string_view> split_words(std::string_view text);

// At least 2 bytes, all of them letters, digits, apostrophes or hyphens.
bool is_word(std::string_view text);

// One of the 76 everyday words that learning never takes as a term or a misspelling (ASCII
// case ignored).
bool is_learning_stop_word(std::string_view word);

// 1 − d / max(ca, cb) over the ASCII-lower-cased texts, in characters; 1.0 when both are empty.
double lowered_similarity(std::string_view a, std::string_view b);

}  // namespace vo
