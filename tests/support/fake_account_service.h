#pragma once
// A fake of the account service for tests, on the fake-service scaffolding (a real HTTP/1.1
// server on 127.0.0.1 that records every request). It behaves like the service as sign-in sees
// it: a start issues a new challenge and a login address; an exchange of a code that the "web
// page" issued for a challenge (`code_for`) returns tokens once; a logout answers 204. A reply
// queued for a path is used before that behaviour, one per request.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_openai_service.h"

namespace vo::test {

inline constexpr std::string_view kAccountStartPath = "/auth/desktop/start";
inline constexpr std::string_view kAccountExchangePath = "/auth/desktop/exchange";
inline constexpr std::string_view kAccountLogoutPath = "/auth/logout";

inline constexpr std::string_view kFakeAccountEmail = "ada@example.test";

// {"challenge":…,"loginUrl":…}
std::string start_reply_body(std::string_view challenge, std::string_view login_url);
// {"accessToken":…,"refreshToken":…,"user":{"email":…,"firstName":"Ada","lastName":null}}
std::string exchange_reply_body(std::string_view access_token, std::string_view refresh_token,
                                std::string_view email);

class FakeAccountService {
 public:
  FakeAccountService();

  std::string base_url() const { return http_.base_url(); }
  FakeOpenAiService& http() { return http_; }

  void enqueue(std::string_view path, FakeReply reply) { http_.enqueue(path, std::move(reply)); }
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    return http_.wait_for_requests(count, timeout);
  }

  // The n-th challenge issued (from 1), the login address sent with it, and the one-time code
  // the service's page puts into the callback for it.
  static std::string challenge_number(std::size_t n);
  static std::string login_url_for(std::string_view challenge);
  static std::string code_for(std::string_view challenge);
  // The tokens the exchange of that challenge's code returns.
  static std::string access_token_for(std::string_view challenge);
  static std::string refresh_token_for(std::string_view challenge);

  // Stops listening: requests then find nothing at the address.
  void stop() { http_.stop(); }

 private:
  FakeReply start();
  FakeReply exchange(const RecordedRequest& request);

  FakeOpenAiService http_;
  std::mutex mutex_;
  std::size_t issued_ = 0;
  std::set<std::string> open_challenges_;
};

}  // namespace vo::test
