/*
 * Turns request bodies and the /events query into typed payloads, or into the finished 4xx reply
 * that refuses them. The RecordFields specialisations describe the shape of each payload, and
 * decode_payload applies them once decode_json_body has tested the content type and parsed the
 * text. The first step that fails ends the work, so its reply can be sent as it stands.
 */
#include "bridge/routes/bridge_bodies.h"

#include <fmt/format.h>

#include "common/form_encoding.h"
#include "common/json/reader.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "settings/record_json.h"

namespace vo {

namespace record_json {

// A list that may also be null or missing: both read as the empty list.
template <auto Member>
constexpr auto list_field(std::string_view key) {
  using Record = typename MemberOf<decltype(Member)>::RecordType;
  return FieldRule<Record>{
      key, Presence::Defaulted,
      [](const json::Value& value, Record& record, const ReadSource& source) {
        // Null is caught here because the general reader below is meant for real lists; clearing
        // the member gives the same result as a missing key.
        if (value.kind == json::Kind::Null) {
          (record.*Member).clear();
          return ok();
        }
        return read_value(value, record.*Member, source);
      },
      [](json::Writer& writer, const FieldRule<Record>& rule, const Record& record) {
        write_member(writer, rule.key, record.*Member);
      }};
}

// The order of the rules is also the order of an array body: ["hi","x"] gives text "hi" and target
// "x". Moving a rule changes what such a body means.
template <>
struct RecordFields<InsertPayload> {
  static constexpr std::string_view name = "struct InsertPayload";
  static constexpr FieldRule<InsertPayload> fields[] = {
      field<&InsertPayload::text>("text", Presence::Required),
      field<&InsertPayload::target>("target"),
  };
};

template <>
struct RecordFields<VocabSuggestPayload> {
  static constexpr std::string_view name = "struct VocabSuggestPayload";
  static constexpr FieldRule<VocabSuggestPayload> fields[] = {
      list_field<&VocabSuggestPayload::terms>("terms"),
  };
};

// In an array body suggestedTerms is the fifth value, so a sender without the optional ones fills
// their places with null: ["a",null,null,null,["b"]].
template <>
struct RecordFields<BridgeContextPayload> {
  static constexpr std::string_view name = "struct BridgeContextPayload";
  static constexpr FieldRule<BridgeContextPayload> fields[] = {
      field<&BridgeContextPayload::focus>("focus", Presence::Required),
      field<&BridgeContextPayload::languageId>("languageId"),
      field<&BridgeContextPayload::fileName>("fileName"),
      field<&BridgeContextPayload::workspaceRoot>("workspaceRoot"),
      list_field<&BridgeContextPayload::suggestedTerms>("suggestedTerms"),
  };
};

}  // namespace record_json

namespace {

BridgeReply text_reply(unsigned status, std::string text) {
  return BridgeReply{status, std::string(kPlainTextContentType), std::move(text)};
}

bool is_token_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// The checks run from outside in: 415 or 400 comes from decode_json_body, and 422 is given only
// for well-formed JSON that does not fit Payload.
template <typename Payload>
Decoded<Payload> decode_payload(std::optional<std::string_view> content_type,
                                std::string_view body) {
  Decoded<json::Value> value = decode_json_body(content_type, body);
  if (!value) return std::unexpected(std::move(value.error()));
  auto record =
      record_json::read_record<Payload>(*value, record_json::ReadSource{std::string_view(body)});
  if (!record) {
    return std::unexpected(text_reply(422, fmt::format("{}{}", kJsonShapePrefix, record.error())));
  }
  return std::move(*record);
}

}  // namespace

// "Application/x+JSON ; charset=utf-8" is cut at the semicolon, loses its trailing blank and
// splits into "Application" and "x+JSON"; both compare without regard to case, so it passes.
bool is_json_content_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  std::string_view essence = content_type->substr(0, content_type->find(';'));
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) {
    essence.remove_suffix(1);
  }
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = essence.substr(0, slash);
  // The split is at the first slash, so a second one stays in the subtype and is_token refuses it:
  // "application/json/x" fails.
  const std::string_view subtype = essence.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return false;
  if (!equals_ignore_ascii_case(type, "application")) return false;
  const std::string lowered = to_lower_ascii(subtype);
  return lowered == "json" || lowered.ends_with("+json");
}

// The declared type is tested first, so a body not declared as JSON is never parsed, even if it
// would be valid.
Decoded<json::Value> decode_json_body(std::optional<std::string_view> content_type,
                                      std::string_view body) {
  if (!is_json_content_type(content_type)) {
    return std::unexpected(text_reply(415, std::string(kNotJsonContentType)));
  }
  Result<json::Value> value = json::parse(body);
  if (!value) {
    return std::unexpected(text_reply(400, fmt::format("{}{}", kJsonSyntaxPrefix, value.error())));
  }
  return std::move(*value);
}

Decoded<InsertPayload> decode_insert_payload(std::optional<std::string_view> content_type,
                                             std::string_view body) {
  return decode_payload<InsertPayload>(content_type, body);
}

Decoded<VocabSuggestPayload> decode_vocab_suggest_payload(
    std::optional<std::string_view> content_type, std::string_view body) {
  return decode_payload<VocabSuggestPayload>(content_type, body);
}

Decoded<BridgeContextPayload> decode_context_payload(std::optional<std::string_view> content_type,
                                                     std::string_view body) {
  return decode_payload<BridgeContextPayload>(content_type, body);
}

Decoded<EventsQuery> decode_events_query(std::string_view query) {
  EventsQuery decoded;
  for (auto& [key, value] : parse_form_urlencoded(query)) {
    if (key != "token") continue;
    // A second token is refused rather than letting the first or last win: "token=a&token=b" gets
    // 400. Other keys may repeat, since they are skipped above.
    if (decoded.token) {
      return std::unexpected(
          text_reply(400, fmt::format("{}{}", kQueryPrefix, record_json::duplicate_field(key))));
    }
    decoded.token = std::move(value);
  }
  return decoded;
}

}  // namespace vo
