/*
 * Sends one JSON POST over an HTTP client that exists only for that call and gathers the outcome
 * into a single CollectedReply. The body is appended piece by piece while the transfer runs, and
 * the caller's ReplyBody choice decides, once the head is known, whether it is read at all.
 */
#include "account/account_http.h"

#include <utility>

namespace vo {

CollectedReply post_to_account_service(const AccountServices& services, std::string base_address,
                                       std::string_view path, std::string json_body,
                                       ReplyBody reply_body) {
  CollectedReply reply;
  HttpClientSettings settings;
  settings.base_url = std::move(base_address);
  settings.default_time_limit = services.limits.whole_request;
  settings.connect_time_limit = services.limits.connect;
  settings.max_idle_connections = 0;  // the client lives for this one request
  settings.proxy_from_environment = services.proxy_from_environment;
  Result<std::unique_ptr<HttpClient>> client = HttpClient::create(std::move(settings));
  if (!client) {
    // A client that cannot be created is reported like a failed transfer, so callers have one
    // error field to check.
    reply.error = TransportError{TransportFailure::other, client.error()};
    return reply;
  }

  HttpRequest request;
  request.path = std::string(path);
  request.body = std::move(json_body);
  request.body_content_type = "application/json";
  ReplyHandlers handlers{.on_head = {},
                         .on_body =
                             [&](std::string_view piece) {
                               reply.body.append(piece);
                               return true;
                             },
                         .wants_body =
                             [reply_body](const ReplyHead& head) {
                               switch (reply_body) {
                                 case ReplyBody::always:
                                   return true;
                                 case ReplyBody::on_success:
                                   // A 204 passes this test and a 302 does not; the reply to the
                                   // latter keeps an empty body.
                                   return is_success_status(head.status);
                                 case ReplyBody::never:
                                   return false;
                               }
                               return false;
                             }};
  TransferResult transfer = (*client)->post(request, handlers);
  reply.head = std::move(transfer.head);
  reply.error = std::move(transfer.error);
  return reply;
}

}  // namespace vo
