// The bridge's request bodies and /events query on any bytes. A body is refused only with the
// status and the opening words its kind of fault calls for; a payload that is read, written back
// as a JSON object, reads as the same payload. A query's token survives being percent-encoded,
// and pairs in front of it change nothing.
//
// Input: the first byte picks the reader, the rest is the body or query.

#include <fmt/format.h>

#include "bridge/routes/bridge_bodies.h"
#include "common/json/writer.h"
#include "fuzz_support.h"

namespace {

using vo::fuzz::check;

// The round trips pass this type so that a refusal can only come from the body itself. Other
// content types are tried by reader 4 alone.
constexpr std::string_view kJson = "application/json";

// Status and prefix are checked as a pair, so a 400 that opens with the shape prefix fails just as
// an unknown status does. A decoded payload passes at once, and the caller still has to test for
// it before reading fields.
template <typename Payload>
void check_refusal(const vo::Decoded<Payload>& decoded) {
  if (decoded) return;
  const vo::BridgeReply& reply = decoded.error();
  const bool known = (reply.status == 400 && reply.body.starts_with(vo::kJsonSyntaxPrefix)) ||
                     (reply.status == 422 && reply.body.starts_with(vo::kJsonShapePrefix));
  check(known, "a body is refused as malformed (400) or of the wrong shape (422)");
}

// A missing value is written as null rather than left out, so the round trip holds only if the
// reader takes null as no value. An empty string is written as a string and has to stay distinct
// from null.
void write_optional(vo::json::Writer& writer, std::string_view key,
                    const std::optional<std::string>& value) {
  writer.key(key);
  if (value) {
    writer.string(*value);
  } else {
    writer.null();
  }
}

void write_list(vo::json::Writer& writer, std::string_view key,
                const std::vector<std::string>& list) {
  writer.key(key);
  writer.begin_array();
  for (const std::string& item : list) writer.string(item);
  writer.end_array();
}

void insert_round_trip(std::string_view body) {
  auto decoded = vo::decode_insert_payload(kJson, body);
  check_refusal(decoded);
  if (!decoded) return;
  vo::json::Writer writer;
  writer.begin_object();
  writer.key("text");
  writer.string(decoded->text);
  write_optional(writer, "target", decoded->target);
  writer.end_object();
  // The payloads are compared, not the JSON texts, because the input may differ from the writer's
  // output in spacing, escapes or key order and still mean the same.
  auto again = vo::decode_insert_payload(kJson, writer.text());
  check(again && again->text == decoded->text && again->target == decoded->target,
        "an insert payload reads back the same");
}

void vocab_round_trip(std::string_view body) {
  auto decoded = vo::decode_vocab_suggest_payload(kJson, body);
  check_refusal(decoded);
  if (!decoded) return;
  vo::json::Writer writer;
  writer.begin_object();
  write_list(writer, "terms", decoded->terms);
  writer.end_object();
  auto again = vo::decode_vocab_suggest_payload(kJson, writer.text());
  check(again && again->terms == decoded->terms, "suggested terms read back the same");
}

void context_round_trip(std::string_view body) {
  auto decoded = vo::decode_context_payload(kJson, body);
  check_refusal(decoded);
  if (!decoded) return;
  vo::json::Writer writer;
  writer.begin_object();
  writer.key("focus");
  writer.string(decoded->focus);
  write_optional(writer, "languageId", decoded->languageId);
  write_optional(writer, "fileName", decoded->fileName);
  write_optional(writer, "workspaceRoot", decoded->workspaceRoot);
  write_list(writer, "suggestedTerms", decoded->suggestedTerms);
  writer.end_object();
  auto again = vo::decode_context_payload(kJson, writer.text());
  check(again && again->focus == decoded->focus && again->languageId == decoded->languageId &&
            again->fileName == decoded->fileName &&
            again->workspaceRoot == decoded->workspaceRoot &&
            again->suggestedTerms == decoded->suggestedTerms,
        "a context payload reads back the same");
}

// Every byte is encoded, letters and digits too, so "a&" becomes "%61%26" and no byte of a token
// can act as a separator. The unsigned char keeps bytes from 0x80 up as two hex digits instead of
// a negative number.
std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += fmt::format("%{:02X}", c);
  return out;
}

void query_round_trip(std::string_view query) {
  auto decoded = vo::decode_events_query(query);
  // The prefix holds an empty pair and a key that is only the start of "token". For "token=a" the
  // reader gets "x=1&&tok=2&token=a" and must skip the first three pairs.
  auto behind_others = vo::decode_events_query(fmt::format("x=1&&tok=2&{}", query));
  check(decoded.has_value() == behind_others.has_value(), "other pairs do not change a refusal");
  if (!decoded) {
    check(decoded.error().status == 400 && decoded.error().body.starts_with(vo::kQueryPrefix),
          "a query is refused with 400");
    return;
  }
  check(behind_others->token == decoded->token, "other pairs do not change the token");
  // A query without a token is accepted too, and then there is nothing to encode.
  if (!decoded->token) return;
  auto encoded = vo::decode_events_query("token=" + percent_encoded(*decoded->token));
  check(encoded && encoded->token == decoded->token, "a percent-encoded token reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vo::fuzz::Input input(data, size);
  // The remainder maps every byte value to a reader, for example 7 to reader 2. Renumbering the
  // cases changes what saved inputs exercise.
  const std::uint8_t pick = input.byte() % 5;
  // Only reader 4 takes a line for the content type, and it must do so before the rest is taken as
  // the body.
  const std::string_view content_type = pick == 4 ? input.line() : kJson;
  const std::string_view rest = input.rest();
  switch (pick) {
    case 0:
      insert_round_trip(rest);
      break;
    case 1:
      vocab_round_trip(rest);
      break;
    case 2:
      context_round_trip(rest);
      break;
    case 3:
      query_round_trip(rest);
      break;
    case 4: {
      // Any content type: only a JSON one lets the body be read at all.
      auto decoded = vo::decode_json_body(content_type, rest);
      // The check goes one way: with a JSON type the body may decode or be refused, and neither
      // result is judged here.
      if (!vo::is_json_content_type(content_type)) {
        check(!decoded && decoded.error().status == 415, "a body that is not JSON gets 415");
      }
      break;
    }
  }
  return 0;
}
