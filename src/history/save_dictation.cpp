#include "history/save_dictation.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "common/log.h"
#include "common/threads.h"
#include "history/history_updated.h"
#include "history/private_files.h"
#include "speech/upload/wav.h"

namespace vo {

namespace {

constexpr std::string_view kSourceHandsFree = "handsfree";
constexpr std::string_view kSourcePushToTalk = "ptt";

// The columns are signed; no real take comes near the limit, but it must not wrap.
std::int64_t to_column(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(value, kMax));
}

}  // namespace

std::string audio_file_name(std::int64_t id) {
  return fmt::format("{}.wav", id);
}

void save_to_history(HistoryStore& store, EventSink& events, const HistorySave& save) {
  NewTranscript row;
  row.text = save.text;
  row.duration_ms = to_column(save.duration_ms);
  row.model = save.model;
  row.language = save.language;
  row.source = std::string(save.hands_free ? kSourceHandsFree : kSourcePushToTalk);
  row.bytes = to_column(save.upload_bytes);
  row.status = save.status;
  row.error = save.error;
  row.polish_cost_usd = save.polish_cost_usd;

  const auto id = store.insert(row);
  if (!id) log_error("History: the dictation was not saved: {}", id.error());
  if (id && *id > 0 && save.keep_audio) {
    const auto wav = encode_wav(save.take.samples, save.take.sample_rate);
    if (wav) save_history_audio(store, *id, *wav, true);
  }
  notify_history_updated(events);
}

void save_history_audio(HistoryStore& store, std::int64_t id, std::span<const std::uint8_t> wav,
                        bool keep) {
  if (!keep || id <= 0) return;
  const std::filesystem::path folder = store.audio_folder();
  if (!create_private_folders(folder)) return;
  const std::string name = audio_file_name(id);
  if (!write_private_file(folder / name, wav)) return;
  // The file exists before the row names it, so a prune never meets a name without its file.
  if (auto named = store.set_audio_path(id, name); !named) {
    log_error("History: the recording of dictation {} was not linked: {}", id, named.error());
  }
}

Status start_save_to_history(std::shared_ptr<HistoryStore> store, std::shared_ptr<EventSink> events,
                             HistorySave save) {
  return start_detached_thread(
      "history-save", [store = std::move(store), events = std::move(events),
                       save = std::move(save)] { save_to_history(*store, *events, save); });
}

}  // namespace vo
