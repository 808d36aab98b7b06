#pragma once
// The corrections that the settings load applies to a stored record: legacy values brought up to
// date and the two one-time migrations. Pure functions of the record; any thread.

#include "settings/app_config.h"

namespace vo {

// Stands for vocabulary entries stored without a time: 9 September 2001 01:46:40 UTC.
inline constexpr std::int64_t kRepairedAddedAt = 1'000'000'000'000;

// Applies every repair and migration in order. Returns true when the record now differs from
// the stored one in a way that must be written back; the retention repair alone (0 days becomes
// 2) applies to this run only and does not ask for a write.
bool repair_loaded_config(AppConfig& config);

// The one-time purge of junk vocabulary: drops entries whose trimmed term is empty, a stop word
// or a known junk term, filters the misspellings of the rest, and keeps their order.
void purge_junk_vocabulary(std::vector<VocabEntry>& vocab);

}  // namespace vo
