/*
 * Turns the JSON bodies of the sign-in replies into plain structs. Each decoder first parses the
 * body as an object, then pulls out its members through the lookup helpers, and builds the struct
 * only when every lookup succeeded. All failures end in the same error text, so a caller cannot
 * tell from it which member was at fault.
 */
#include "account/account_replies.h"

#include "common/json/reader.h"

namespace vo {
namespace {

std::unexpected<std::string> undecodable() {
  return fail(std::string(kUndecodableBody));
}

// The member of that name; nothing when it is absent. A repeated member makes the object
// undecodable: which of the two counts would be a guess.
Result<const json::Value*> find_member(const json::Value& object, std::string_view key) {
  // Null stands for an absent member and is a success here; only a repeated key is an error. The
  // result points into the object, so it must not outlive it.
  const json::Value* found = nullptr;
  for (const json::Member& member : object.members) {
    if (member.key != key) continue;
    if (found != nullptr) return undecodable();
    found = &member.value;
  }
  return found;
}

Result<std::string> required_string(const json::Value& object, std::string_view key) {
  Result<const json::Value*> member = find_member(object, key);
  // The tests run in this order because the pointer may be read only after the lookup succeeded
  // and found something. A JSON null counts as a wrong type here.
  if (!member || *member == nullptr || (*member)->kind != json::Kind::String) return undecodable();
  return (*member)->text;
}

Result<std::optional<std::string>> optional_string(const json::Value& object,
                                                   std::string_view key) {
  Result<const json::Value*> member = find_member(object, key);
  if (!member) return undecodable();
  if (*member == nullptr || (*member)->kind == json::Kind::Null) {
    // The outer result succeeds and the inner optional is empty: absent and null look the same to
    // the caller.
    return std::optional<std::string>();
  }
  if ((*member)->kind != json::Kind::String) return undecodable();
  return std::optional<std::string>((*member)->text);
}

Result<json::Value> parse_object(std::string_view body) {
  Result<json::Value> value = json::parse(body);
  if (!value || value->kind != json::Kind::Object) return undecodable();
  return value;
}

}  // namespace

Result<StartResp> decode_start_reply(std::string_view body) {
  Result<json::Value> object = parse_object(body);
  if (!object) return fail(object.error());
  Result<std::string> challenge = required_string(*object, "challenge");
  Result<std::string> login_url = required_string(*object, "loginUrl");
  if (!challenge || !login_url) return undecodable();
  return StartResp{std::move(*challenge), std::move(*login_url)};
}

Result<ExchangeResp> decode_exchange_reply(std::string_view body) {
  Result<json::Value> object = parse_object(body);
  if (!object) return fail(object.error());
  Result<std::string> access = required_string(*object, "accessToken");
  Result<std::string> refresh = required_string(*object, "refreshToken");
  Result<const json::Value*> user = find_member(*object, "user");
  // The user pointer is checked step by step before its kind is read; the lookups below
  // dereference it without a further test.
  if (!access || !refresh || !user || *user == nullptr || (*user)->kind != json::Kind::Object) {
    return undecodable();
  }
  Result<std::string> email = required_string(**user, "email");
  Result<std::optional<std::string>> first_name = optional_string(**user, "firstName");
  Result<std::optional<std::string>> last_name = optional_string(**user, "lastName");
  if (!email || !first_name || !last_name) return undecodable();
  return ExchangeResp{
      std::move(*access), std::move(*refresh),
      ExchangeUser{std::move(*email), std::move(*first_name), std::move(*last_name)}};
}

}  // namespace vo
