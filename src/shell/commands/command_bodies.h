#pragma once
// The bodies of the page's commands that do more than forward to one operation of another
// subsystem. All run on the main thread; each answers its value or the English error text the
// page shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "settings/app_config.h"
#include "settings/shared_records.h"
#include "shell/commands/command_context.h"

namespace vo {

inline constexpr std::string_view kNotFound = "Not found";

// Replaces the settings record as a whole: token, put in place, shortcuts (with the previous
// record put back on failure), write, bridge, audio prune, launch at login, config-changed.
// With `read`, the record the caller's copy was read as, the vocabulary that others changed
// since that read stays as they left it, and the caller's own changes to it apply on top
// (merge_vocabulary_changed_elsewhere); without, the record is taken as sent. Other writers of
// the settings wait from the record's replacement until it is written.
Status save_config(const CommandContext& context, AppConfig config,
                   const std::optional<AppConfig>& read = std::nullopt);
Status apply_launch_at_login(const CommandContext& context);

Result<HistoryPage> list_history(const CommandContext& context, std::optional<std::string> query,
                                 std::int64_t limit, std::int64_t offset);
Status delete_transcript(const CommandContext& context, std::int64_t id);
Result<std::vector<VocabLearned>> update_transcript(const CommandContext& context, std::int64_t id,
                                                    const std::string& text);
Status copy_transcript(const CommandContext& context, std::int64_t id);
Status paste_transcript(const CommandContext& context, std::int64_t id);

Result<double> month_cost_estimate(const CommandContext& context);
Result<std::string> test_mic(const CommandContext& context);

Status open_window(const CommandContext& context, std::string_view name);
Status end_hotkey_capture(const CommandContext& context);

}  // namespace vo
