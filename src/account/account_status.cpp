// The account status as the windows see it.

#include "account/account.h"
#include "account/account_events.h"
#include "account/token_store.h"
#include "common/json/writer.h"
#include "settings/page_events.h"

namespace vo {

std::string serialize_account_status(const AccountStatus& status) {
  json::Writer writer;
  writer.begin_object();
  writer.key("signedIn");
  writer.boolean(status.signedIn);
  writer.key("email");
  // The member is written in both cases, so the windows find it in every status.
  if (status.email) {
    writer.string(*status.email);
  } else {
    writer.null();
  }
  writer.end_object();
  return writer.take();
}

AccountStatus get_session() {
  // The two answers are independent: the e-mail is asked for whether or not tokens are stored. The
  // keyring is asked first, as braces evaluate from left to right.
  return AccountStatus{has_stored_tokens(), remembered_account_email()};
}

void emit_account_session(const ApplicationHandle& app, const AccountStatus& status) {
  app.emit(kSessionEvent, serialize_account_status(status));
}

}  // namespace vo
