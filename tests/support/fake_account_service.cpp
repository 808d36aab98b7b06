/*
 * Answers sign-in requests by tying a start to a later exchange through open_challenges_. A start
 * issues a numbered challenge and records it as open; an exchange with the matching code closes it
 * and returns tokens. Codes, addresses and tokens are all computed from the challenge, so a test
 * can predict them without asking the service.
 */
#include "support/fake_account_service.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace vo::test {

std::string start_reply_body(std::string_view challenge, std::string_view login_url) {
  // Doubled braces are literal ones to fmt. The placeholders have no quotes around them because
  // json_string supplies each complete JSON value.
  return fmt::format("{{\"challenge\":{},\"loginUrl\":{}}}", json_string(challenge),
                     json_string(login_url));
}

std::string exchange_reply_body(std::string_view access_token, std::string_view refresh_token,
                                std::string_view email) {
  return fmt::format(
      "{{\"accessToken\":{},\"refreshToken\":{},\"user\":{{\"email\":{},\"firstName\":\"Ada\","
      "\"lastName\":null}},\"expiresIn\":3600}}",
      json_string(access_token), json_string(refresh_token), json_string(email));
}

FakeAccountService::FakeAccountService() {
  // The responders capture this, so the object must stay at its address while they can run.
  http_.set_responder(kAccountStartPath, [this](const RecordedRequest&) { return start(); });
  http_.set_responder(kAccountExchangePath,
                      [this](const RecordedRequest& request) { return exchange(request); });
  http_.set_responder(kAccountLogoutPath, [](const RecordedRequest&) {
    FakeReply reply;
    reply.status = 204;
    return reply;
  });
}

std::vector<RecordedRequest> FakeAccountService::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> matching;
  for (RecordedRequest& request : http_.requests()) {
    if (request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

std::string FakeAccountService::challenge_number(std::size_t n) {
  return fmt::format("challenge-{}-Zx9", n);
}

std::string FakeAccountService::login_url_for(std::string_view challenge) {
  return fmt::format("https://login.velmora.test/desktop?challenge={}", challenge);
}

std::string FakeAccountService::code_for(std::string_view challenge) {
  // Plus and slash have special meanings in URLs, so a code passed through a callback address
  // matches only if it is encoded and decoded correctly.
  return fmt::format("code+for/{}", challenge);
}

std::string FakeAccountService::access_token_for(std::string_view challenge) {
  return fmt::format("access-token-of-{}", challenge);
}

std::string FakeAccountService::refresh_token_for(std::string_view challenge) {
  return fmt::format("refresh-token-of-{}", challenge);
}

FakeReply FakeAccountService::start() {
  std::string challenge;
  {
    std::lock_guard lock(mutex_);
    // Incrementing first makes the first challenge "challenge-1-Zx9". Number and set change under
    // one lock, so concurrent starts cannot share a challenge.
    challenge = challenge_number(++issued_);
    open_challenges_.insert(challenge);
  }
  return json_reply(200, start_reply_body(challenge, login_url_for(challenge)));
}

FakeReply FakeAccountService::exchange(const RecordedRequest& request) {
  // With exceptions off, invalid JSON gives a discarded value, which fails is_object and gets the
  // same 400 as missing or non-string fields.
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("challenge") || !body["challenge"].is_string() ||
      !body.contains("code") || !body["code"].is_string()) {
    return text_reply(400, "malformed exchange");
  }
  const std::string challenge = body["challenge"];
  {
    // The code is compared before the erase, so a wrong code leaves the challenge open for another
    // try. A correct one removes it, and repeating the exchange then erases 0 entries and gets
    // 400.
    std::lock_guard lock(mutex_);
    // A code works once, for the challenge it was issued for.
    if (body["code"] != code_for(challenge) || open_challenges_.erase(challenge) == 0) {
      return text_reply(400, "invalid or used code");
    }
  }
  return json_reply(200, exchange_reply_body(access_token_for(challenge),
                                             refresh_token_for(challenge), kFakeAccountEmail));
}

}  // namespace vo::test
