// The extension's push routes: its context, its suggested terms, and texts to insert.

#include "bridge/hub/hub_events.h"
#include "bridge/routes/bridge_routes.h"
#include "common/uuid.h"

namespace vo {

namespace {

constexpr std::string_view kDefaultInsertTarget = "editor";

// Treats an absent value and "" alike, so a languageId of "" reaches the hub as none and an insert
// target of "" falls back to the default.
std::optional<std::string> present_and_not_empty(const std::optional<std::string>& value) {
  if (value && !value->empty()) return value;
  return std::nullopt;
}

}  // namespace

BridgeReply handle_context(const BridgeRouterState& state, const BridgeRequestHeaders& headers,
                           const BridgeContextPayload& payload) {
  if (!authenticate(state, headers)) return empty_reply(401);
  // The context is built whole from this payload: a field the extension leaves out is passed on as
  // none, not filled in from an earlier push.
  state.hub->set_context(ExtensionContext{normalize_focus(payload.focus),
                                          present_and_not_empty(payload.languageId),
                                          present_and_not_empty(payload.fileName)});
  // A context push without terms makes no merge call, whereas handle_vocab_suggest passes its list
  // on even when it is empty.
  if (!payload.suggestedTerms.empty()) state.hub->merge_suggested_terms(payload.suggestedTerms);
  return empty_reply(204);
}

BridgeReply handle_vocab_suggest(const BridgeRouterState& state,
                                 const BridgeRequestHeaders& headers,
                                 const VocabSuggestPayload& payload) {
  if (!authenticate(state, headers)) return empty_reply(401);
  state.hub->merge_suggested_terms(payload.terms);
  return empty_reply(204);
}

BridgeReply handle_insert(const BridgeRouterState& state, const BridgeRequestHeaders& headers,
                          const InsertPayload& payload) {
  if (!authenticate(state, headers)) return empty_reply(401);
  // The id is new on each call, so the same text sent twice gives two records that differ by id.
  const TranscriptReady record{
      new_uuid_v4().hyphenated(), payload.text,
      present_and_not_empty(payload.target).value_or(std::string(kDefaultInsertTarget))};
  // The event and the reply are both made from this one record; the event is published first, and
  // reply_text is moved out last.
  TranscriptReadyForms forms = serialize_transcript_ready(record);
  publish_bridge_event(*state.hub, kTranscriptReadyEvent, forms.event_data);
  return json_reply(std::move(forms.reply_text));
}

}  // namespace vo
