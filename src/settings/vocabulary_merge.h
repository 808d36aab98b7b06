#pragma once
// A settings save made from a copy of the record read some time before: the vocabulary others
// changed meanwhile (a learned correction, a term an MCP client added, a History edit) stays as
// they left it, and the saver's own changes to it since its read apply on top.

#include "settings/app_config.h"

namespace vo {

// Replaces the vocabulary of `saved` (the terms with their misspellings, the vocabulary prompt
// and the term packs' flags) by a three-way merge: what `saved` changed against `read` (the
// record its copy was read as), applied to `current` (the record held now). A term or
// misspelling the saver removed is removed, one it added is added (a term already there gets
// its misspellings), a term it changed takes its changes; everything it left as it read it is
// as `current` has it, added, changed or removed there. Terms are told apart by their ASCII
// lower case, misspellings as written, and repeats of either by their order.
void merge_vocabulary_changed_elsewhere(AppConfig& saved, const AppConfig& read,
                                        const AppConfig& current);

}  // namespace vo
