#pragma once
// The wire form of the bridge's request bodies and of the /events query, and how the route layer
// reads them. A body must be declared as JSON (415), be well-formed JSON (400) and have the
// route's shape (422); a query that cannot be decoded gets 400. The texts of those replies begin
// with the fixed words below and go on with the reader's error.
//
// Bodies are read from a JSON object (keys matched exactly, other keys ignored, a key given
// twice refused, null for an optional key meaning absent) or from an array holding the values in
// field order, trailing optional values left out.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/routes/bridge_router.h"
#include "common/json/value.h"

namespace vo {

inline constexpr std::string_view kNotJsonContentType =
    "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kJsonSyntaxPrefix = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view kJsonShapePrefix =
    "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view kQueryPrefix = "Failed to deserialize query string: ";

struct InsertPayload {
  std::string text;
  std::optional<std::string> target;
};

struct VocabSuggestPayload {
  std::vector<std::string> terms;
};

struct BridgeContextPayload {
  std::string focus;
  std::optional<std::string> languageId;
  std::optional<std::string> fileName;
  std::optional<std::string> workspaceRoot;  // read and type-tested, then not used
  std::vector<std::string> suggestedTerms;
};

struct EventsQuery {
  std::optional<std::string> token;
};

// A value, or the 4xx reply that refuses the request.
template <typename T>
using Decoded = std::expected<T, BridgeReply>;

// The type is "application" and the subtype "json" or "…+json", in any case; parameters such as
// a charset are allowed.
bool is_json_content_type(std::optional<std::string_view> content_type);

// The body as any JSON value (the /mcp route).
Decoded<json::Value> decode_json_body(std::optional<std::string_view> content_type,
                                      std::string_view body);

Decoded<InsertPayload> decode_insert_payload(std::optional<std::string_view> content_type,
                                             std::string_view body);
Decoded<VocabSuggestPayload> decode_vocab_suggest_payload(
    std::optional<std::string_view> content_type, std::string_view body);
Decoded<BridgeContextPayload> decode_context_payload(std::optional<std::string_view> content_type,
                                                     std::string_view body);

// URL-encoded pairs ("+" is a space, %XX a byte); pairs other than "token" are ignored.
Decoded<EventsQuery> decode_events_query(std::string_view query);

}  // namespace vo
