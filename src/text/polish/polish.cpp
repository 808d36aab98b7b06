/*
 * Sends a dictated transcript to a chat-completion service and returns the rewritten text with its
 * cost in dollars. polish_text trims the input, builds the headers and JSON body, posts them and
 * sorts the outcome into transport failure, error status or a JSON reply. The reply's text and
 * token counts are read separately, so a reply without usable text falls back to the input and can
 * still have a cost. Markdown emphasis is removed last, from whichever text was chosen.
 */
#include "text/polish/polish.h"

#include <optional>

#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/unicode.h"
#include "net/http_client.h"
#include "net/http_text.h"

namespace vo {
namespace {

constexpr std::string_view kUserInstruction =
    "Clean up the following dictation. Do not add anything that was not said:\n\n";
// Bounds the work on deeply nested markers; what is left after the last pass stays in the text.
constexpr int kMaxEmphasisPasses = 8;

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

// The value of `key` in an object; with a repeated key the later value wins, as with any
// general-purpose JSON reader.
const json::Value* member(const json::Value* object, std::string_view key) {
  // Accepting null lets lookups be chained without a check at each step. The result points into
  // the given object and is valid only as long as that object is.
  if (object == nullptr || object->kind != json::Kind::Object) return nullptr;
  const json::Value* found = nullptr;
  for (const json::Member& candidate : object->members) {
    if (candidate.key == key) found = &candidate.value;
  }
  return found;
}

// `choices[0].message.content` when it is a string.
std::optional<std::string> reply_content(const json::Value& reply) {
  const json::Value* choices = member(&reply, "choices");
  if (choices == nullptr || choices->kind != json::Kind::Array || choices->elements.empty()) {
    return std::nullopt;
  }
  const json::Value* content = member(member(&choices->elements.front(), "message"), "content");
  if (content == nullptr || content->kind != json::Kind::String) return std::nullopt;
  return content->text;
}

// Only a JSON integer of 0 or more counts; anything else (missing, null, negative, written with
// a fraction, a string) costs nothing.
double token_cost(const json::Value* usage, std::string_view key, double price_per_million) {
  // `usage` itself may be null when the reply has no such member; the cost is then 0.
  const json::Value* tokens = member(usage, key);
  if (tokens == nullptr || tokens->kind != json::Kind::Unsigned) return 0.0;
  return static_cast<double>(tokens->unsigned_integer) / 1'000'000.0 * price_per_million;
}

}  // namespace

std::string polish_request_body(std::string_view system_prompt, std::string_view trimmed_text) {
  std::string user_content(kUserInstruction);
  user_content += trimmed_text;
  json::Writer writer;
  writer.begin_object();
  // The calls are made in the alphabetical order of the keys, "content" before "role" and
  // "messages" before "model"; a new key has to be put in its place by hand.
  writer.key("messages");
  writer.begin_array();
  writer.begin_object();
  writer.key("content");
  writer.string(system_prompt);
  writer.key("role");
  writer.string("system");
  writer.end_object();
  writer.begin_object();
  writer.key("content");
  writer.string(user_content);
  writer.key("role");
  writer.string("user");
  writer.end_object();
  writer.end_array();
  writer.key("model");
  writer.string(kPolishModel);
  writer.key("temperature");
  writer.number(0.0);
  writer.end_object();
  return writer.take();
}

Result<PolishResult> polish_text(std::string_view api_key, std::string_view transcript,
                                 std::string_view system_prompt) {
  return polish_text(http_client(), api_key, transcript, system_prompt);
}

Result<PolishResult> polish_text(HttpClient& client, std::string_view api_key,
                                 std::string_view transcript, std::string_view system_prompt) {
  const std::string_view trimmed = trim_white_space(transcript);
  // Comes before the key is looked at, so a blank transcript succeeds whatever the key is. It is
  // returned with its white space.
  if (trimmed.empty()) return PolishResult{std::string(transcript), 0.0};
  Result<std::string> authorization = bearer_authorization_header(api_key);
  if (!authorization) return fail(std::move(authorization.error()));

  HttpRequest request;
  request.path = std::string(kChatCompletionsPath);
  request.headers.push_back(std::move(*authorization));
  request.body = polish_request_body(system_prompt, trimmed);
  request.body_content_type = "application/json";
  // No time limit of its own: the client's default applies.
  const CollectedReply reply = client.post_and_collect(request);

  // Without a head there is no status to judge, so the transport error is the message, or the
  // general text if there is none.
  if (!reply.head) {
    return fail(reply.error ? reply.error->text : std::string(kPolishFailed));
  }
  if (!is_success(reply.head->status)) {
    // The error body was not read completely, so the general message is used instead of a
    // fragment.
    if (reply.error) return fail(std::string(kPolishFailed));
    std::string body_text = reply_body_text(reply.body, reply.head->content_type);
    // An empty error body would leave the caller with an empty message.
    if (body_text.empty()) return fail(std::string(kPolishFailed));
    return fail(std::move(body_text));
  }
  // A success status does not mean that the whole body arrived; this has to be checked before
  // parsing.
  if (reply.error) return fail(reply.error->text);
  Result<json::Value> parsed = json::parse(reply_body_text(reply.body, reply.head->content_type));
  if (!parsed) return fail(std::move(parsed.error()));

  std::string text;
  // A reply of another shape is not an error: the user gets the trimmed dictation back.
  if (std::optional<std::string> content = reply_content(*parsed)) {
    text = std::string(trim_white_space(*content));
  } else {
    text = std::string(trimmed);
  }
  // Reached when the model answered with white space only, since `trimmed` is not empty here; the
  // transcript is then used as it came.
  if (text.empty()) text = std::string(transcript);

  const json::Value* usage = member(&*parsed, "usage");
  // For example, 1000 prompt tokens cost 0.00015 and 500 completion tokens 0.0003, together
  // 0.00045 dollars.
  const double cost = token_cost(usage, "prompt_tokens", kPromptTokenPrice) +
                      token_cost(usage, "completion_tokens", kCompletionTokenPrice);
  return PolishResult{strip_markdown_emphasis(text), cost};
}

std::string strip_marker_pairs(std::string_view text, std::string_view marker) {
  // An empty marker would be found at every position without moving on, and the loop would not
  // end.
  if (marker.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  for (;;) {
    const std::size_t opening = text.find(marker, position);
    if (opening == std::string_view::npos) break;
    out.append(text.substr(position, opening - position));
    const std::size_t inner = opening + marker.size();
    // The search starts behind the opening marker, so "****" is an empty pair. With "**", "a **b**
    // c **d" becomes "a b c **d".
    const std::size_t closing = text.find(marker, inner);
    if (closing == std::string_view::npos) {
      position = opening;  // the unpaired marker and the rest stay as they are
      break;
    }
    out.append(text.substr(inner, closing - inner));
    position = closing + marker.size();
  }
  out.append(text.substr(position));
  return out;
}

std::string strip_markdown_emphasis(std::string_view text) {
  std::string current(text);
  for (int pass = 0; pass < kMaxEmphasisPasses; ++pass) {
    // Removing one marker can bring the other together: "*____*b**" becomes "**b**" in the first
    // pass and "b" in the second. Single asterisks stay, so "***a***" ends as "*a*".
    std::string next = strip_marker_pairs(strip_marker_pairs(current, "**"), "__");
    if (next == current) break;
    current = std::move(next);
  }
  return current;
}

}  // namespace vo
