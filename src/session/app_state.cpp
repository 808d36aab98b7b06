/*
 * Builds the shared session state and gives recording sources their text form. The constructor
 * creates the shared objects first, then subscribes the dictionary to the settings record.
 */
#include "session/app_state.h"

#include <utility>

#include "session/pipeline/clean_transcript.h"

namespace vo {

std::string_view record_source_text(RecordSource source) {
  switch (source) {
    case RecordSource::PushToTalk:
      return "ptt";
    case RecordSource::HandsFree:
      return "handsfree";
  }
  // Reached only by a value outside the two enumerators, which then reads as push-to-talk.
  return "ptt";
}

AppState::AppState(AppConfig settings, std::shared_ptr<HistoryStore> store,
                   std::shared_ptr<const Clock> clock, DictationDictionary::Loader loader)
    : cancel_requested(std::make_shared<std::atomic<bool>>(false)),
      processing_gate(std::make_shared<ProcessingGate>()),
      bridge_hub(BridgeHub::create(std::move(clock))),
      dictation_dictionary(std::make_shared<DictationDictionary>(std::move(loader))),
      config(std::move(settings)),
      history(std::move(store)),
      status(OverlayState{"idle", "Ready", std::nullopt}) {
  // From the start-up settings on, every saved change of language or vocabulary reaches it.
  config.observe([dictionary = dictation_dictionary](const AppConfig& record) {
    // The observer shares ownership of the dictionary instead of capturing `this`, so it never
    // refers back to the state.
    dictionary->configure(dictation_dictionary_language(record));
  });
}

}  // namespace vo
