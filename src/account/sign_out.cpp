// Signing out: the service is told, and the installation is signed out locally whatever it says.

#include "account/sign_out.h"

#include <map>
#include <string>

#include "account/account.h"
#include "account/account_events.h"
#include "account/account_files.h"
#include "account/account_http.h"
#include "account/pending_challenge.h"
#include "account/service_address.h"
#include "account/token_store.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "session/pipeline/deliver_text.h"

namespace vo {
namespace {

constexpr std::string_view kSignedOut = "Signed out";

std::string logout_body(std::string_view refresh_token) {
  json::Writer writer;
  writer.begin_object();
  writer.key("refreshToken");
  writer.string(refresh_token);
  writer.end_object();
  return writer.take();
}

// Writes the value with the members of every object in byte order of their names; of a name
// written twice the later member counts, as when the file is read as a map.
void write_sorted(json::Writer& writer, const json::Value& value) {
  switch (value.kind) {
    case json::Kind::Null:
      writer.null();
      return;
    case json::Kind::Boolean:
      writer.boolean(value.boolean);
      return;
    case json::Kind::Integer:
      writer.integer(value.integer);
      return;
    case json::Kind::Unsigned:
      writer.unsigned_integer(value.unsigned_integer);
      return;
    case json::Kind::Float:
      writer.number(value.floating);
      return;
    case json::Kind::String:
      writer.string(value.text);
      return;
    case json::Kind::Array:
      writer.begin_array();
      for (const json::Value& element : value.elements) write_sorted(writer, element);
      writer.end_array();
      return;
    case json::Kind::Object: {
      std::map<std::string_view, const json::Value*> members;
      for (const json::Member& member : value.members) members[member.key] = &member.value;
      writer.begin_object();
      for (const auto& [key, member_value] : members) {
        writer.key(key);
        write_sorted(writer, *member_value);
      }
      writer.end_object();
      return;
    }
  }
}

}  // namespace

void sign_out_cleanup() {
  const auto folder = account_data_folder(account_services());
  if (!folder) return;
  const std::filesystem::path file = *folder / kOlderAccountFileName;
  const std::optional<std::string> text = read_utf8_file(file);
  if (!text) return;
  Result<json::Value> value = json::parse(*text);
  if (!value || value->kind != json::Kind::Object) return;
  std::erase_if(value->members, [](const json::Member& member) {
    return member.key == "accessToken" || member.key == "access_token";
  });
  json::Writer writer(json::Layout::Pretty);
  write_sorted(writer, *value);
  (void)write_account_file(file, writer.text());
}

AccountStatus sign_out(const ApplicationHandle& app) {
  if (const std::optional<std::string> refresh_token = load_refresh_token()) {
    const AccountServices services = account_services();
    // The reply is ignored, so no more than its head is waited for (or the time limit); whatever
    // comes back, the sign-out goes on.
    (void)post_to_account_service(services, account_api_base_from(*services.environment),
                                  kLogoutPath, logout_body(*refresh_token), ReplyBody::never);
  }
  clear_stored_tokens();
  clear_pending_challenge();
  forget_account_email();
  sign_out_cleanup();
  const AccountStatus signed_out{};
  emit_account_session(app, signed_out);
  show_toast(app, kSignedOut);
  return signed_out;
}

}  // namespace vo
