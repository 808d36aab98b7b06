// Starting a sign-in in the browser and completing it from the callback link.

#include "account/sign_in.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "account/account.h"
#include "account/account_events.h"
#include "account/account_http.h"
#include "account/account_replies.h"
#include "account/pending_challenge.h"
#include "account/service_address.h"
#include "account/token_store.h"
#include "common/constant_time.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "common/threads.h"
#include "net/http_status.h"
#include "net/http_text.h"
#include "session/pipeline/deliver_text.h"

namespace vo {
namespace {

constexpr char kServiceUnreachable[] = "Could not reach Velmora Ondrel API ({}): {}";
constexpr char kStartRefused[] = "Sign-in start failed ({})";
constexpr char kBrowserNotOpened[] = "Could not open browser: {}";
constexpr std::string_view kFinishInBrowser = "Complete sign-in in your browser\u2026";
constexpr std::string_view kChallengeMismatch =
    "Sign-in challenge mismatch \u2014 try Sign in again";
constexpr char kExchangeUnreachable[] = "Exchange failed: {}";
constexpr char kExchangeRefused[] = "Exchange failed ({}): {}";
constexpr char kSignedIn[] = "Signed in as {}";

constexpr std::string_view kNoReply = "no reply";

// An absent error gets fixed words, so that the optional is not read while empty and the message
// still has a reason.
std::string transport_text(const CollectedReply& reply) {
  return reply.error ? reply.error->text : std::string(kNoReply);
}

// The challenge is taken from the link, not from the file; complete_sign_in calls this only after
// the two compared equal.
std::string exchange_body(const AuthCallback& callback) {
  json::Writer writer;
  writer.begin_object();
  writer.key("challenge");
  writer.string(callback.challenge);
  writer.key("code");
  writer.string(callback.code);
  writer.end_object();
  return writer.take();
}

// Shows the main window and gives it the focus, on the main thread; failures are ignored there.
void show_main_window(const ApplicationHandle& app, std::shared_ptr<WebWindows> windows) {
  if (!windows) return;
  // The task owns a share of the windows, which keeps them alive until the main thread gets to it.
  app.main_thread().post([windows = std::move(windows)] {
    if (windows->has_main_window()) windows->show_main_window();
  });
}

// Completing a link blocks on the network and the keyring, so it runs on a thread of its own,
// which owns copies of the handle and the links. When no thread can be started, the links are
// dropped with a log line.
void start_links_task(const ApplicationHandle& app, std::vector<std::string> links) {
  if (links.empty()) return;
  Status started = start_detached_thread(
      "sign-in links", [app, links = std::move(links)] { complete_sign_in_links(app, links); });
  if (!started) log_error("Sign-in links: {}", started.error());
}

}  // namespace

Status start_desktop_sign_in(const ApplicationHandle& app) {
  const AccountServices services = account_services();
  const std::string base = account_api_base_from(*services.environment);
  const CollectedReply reply =
      post_to_account_service(services, base, kStartPath, "{}", ReplyBody::on_success);
  // The checks go from the outside in: no head means that no answer came, then the status decides,
  // and an error beside a successful head means that the body did not arrive whole. Only after all
  // three is the body decoded.
  if (!reply.head) return fail(fmt::format(kServiceUnreachable, base, transport_text(reply)));
  if (!is_success_status(reply.head->status)) {
    return fail(fmt::format(kStartRefused, http_status_text(reply.head->status)));
  }
  if (reply.error) return fail(reply.error->text);
  Result<StartResp> start = decode_start_reply(reply.body);
  if (!start) return fail(start.error());

  // Saved before the browser opens, because the callback may follow at once and complete_sign_in
  // needs the challenge to compare with. If the address is refused or the browser does not open,
  // the challenge stays saved until it is replaced, cleared or found expired.
  if (Status saved = save_pending_challenge(start->challenge); !saved) return saved;
  Status opened = check_login_address(start->loginUrl, base);
  // The address goes to the browser only when the check passed; a failure of either step ends up
  // in `opened` and gets the same message.
  if (opened) opened = services.browser->open(start->loginUrl);
  if (!opened) return fail(fmt::format(kBrowserNotOpened, opened.error()));
  show_toast(app, kFinishInBrowser);
  return ok();
}

Status complete_sign_in(const ApplicationHandle& app, std::string_view link) {
  const std::optional<AuthCallback> callback = parse_auth_callback(link);
  // A link that is not a sign-in callback counts as done, so complete_sign_in_links shows no toast
  // for it.
  if (!callback) return ok();
  const std::optional<std::string> pending = load_pending_challenge();
  // This comes before any request, so the code of a link that does not match the pending challenge
  // is never sent. A missing, expired or different challenge gives the same message.
  if (!pending || !equals_in_constant_time(*pending, callback->challenge)) {
    return fail(std::string(kChallengeMismatch));
  }

  const AccountServices services = account_services();
  // The body is wanted whatever the status, since a refusal quotes it in its message; the start
  // request reports only the status and asks for the body on success alone.
  const CollectedReply reply =
      post_to_account_service(services, account_api_base_from(*services.environment), kExchangePath,
                              exchange_body(*callback), ReplyBody::always);
  if (!reply.head) return fail(fmt::format(kExchangeUnreachable, transport_text(reply)));
  if (!is_success_status(reply.head->status)) {
    // A body that could not be read whole counts as empty.
    const std::string body =
        reply.error ? std::string() : reply_body_text(reply.body, reply.head->content_type);
    return fail(fmt::format(kExchangeRefused, http_status_text(reply.head->status), body));
  }
  if (reply.error) return fail(reply.error->text);
  Result<ExchangeResp> exchange = decode_exchange_reply(reply.body);
  if (!exchange) return fail(exchange.error());

  if (Status stored = store_tokens(exchange->accessToken, exchange->refreshToken); !stored) {
    return stored;
  }
  // Cleared only once both tokens are stored: after an earlier failure the challenge stays
  // pending, and a link that carries it passes the comparison until it expires. After this line
  // the same link gets the mismatch message.
  clear_pending_challenge();
  const std::string& email = exchange->user.email;
  remember_account_email(email);
  emit_account_session(app, AccountStatus{true, email});
  show_toast(app, fmt::format(kSignedIn, email));
  show_main_window(app, services.windows);
  return ok();
}

void complete_sign_in_links(const ApplicationHandle& app, const std::vector<std::string>& links) {
  // A failed link does not stop the ones after it. They run one after another, so once a link has
  // signed in and cleared the challenge, a second copy of it in the list fails as a mismatch.
  for (const std::string& link : links) {
    if (Status completed = complete_sign_in(app, link); !completed) {
      show_toast(app, completed.error());
    }
  }
}

void complete_sign_in_from_launch(const ApplicationHandle& app, std::vector<std::string> links) {
  start_links_task(app, std::move(links));
}

void complete_sign_in_from_second_instance(const ApplicationHandle& app,
                                           std::vector<std::string> links) {
  start_links_task(app, std::move(links));
}

}  // namespace vo
