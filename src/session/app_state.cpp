#include "session/app_state.h"

#include <utility>

namespace vo {

std::string_view record_source_text(RecordSource source) {
  switch (source) {
    case RecordSource::PushToTalk:
      return "ptt";
    case RecordSource::HandsFree:
      return "handsfree";
  }
  return "ptt";
}

AppState::AppState(AppConfig settings, std::shared_ptr<HistoryStore> store,
                   std::shared_ptr<const Clock> clock)
    : cancel_requested(std::make_shared<std::atomic<bool>>(false)),
      processing_gate(std::make_shared<ProcessingGate>()),
      bridge_hub(BridgeHub::create(std::move(clock))),
      config(std::move(settings)),
      history(std::move(store)),
      status(OverlayState{"idle", "Ready", std::nullopt}) {}

}  // namespace vo
