/*
 * Persists the challenge together with an expiry as a small JSON object and gives it back while
 * that expiry has not passed. Saving stamps the expiry from the services' wall clock; loading runs
 * the other way, from file text to JSON members to timestamp, and a step that fails yields nothing
 * instead of an error. Nothing is kept in memory, so each public call that touches the file looks
 * up the services and the folder again.
 */
#include "account/pending_challenge.h"

#include <filesystem>

#include "account/account_files.h"
#include "account/account_services.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/private_folders.h"
#include "history/private_files.h"

namespace vo {
namespace {

struct PendingChallenge {
  std::string challenge;
  std::string expiresAt;
};

// Both members must be strings and appear once; others are ignored.
std::optional<PendingChallenge> decode_pending_challenge(std::string_view text) {
  Result<json::Value> value = json::parse(text);
  if (!value || value->kind != json::Kind::Object) return std::nullopt;
  const json::Value* challenge = nullptr;
  const json::Value* expires_at = nullptr;
  // The walk goes on after both slots are filled, so that a late duplicate is still seen: in
  // {"challenge":"a","expiresAt":"b","challenge":"c"} the third member finds its slot taken and
  // the whole text is rejected.
  for (const json::Member& member : value->members) {
    const json::Value** slot = member.key == "challenge"   ? &challenge
                               : member.key == "expiresAt" ? &expires_at
                                                           : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr || member.value.kind != json::Kind::String) return std::nullopt;
    *slot = &member.value;
  }
  if (challenge == nullptr || expires_at == nullptr) return std::nullopt;
  // The pointers reach into `value`, which ends with this function, so the texts are copied out.
  return PendingChallenge{challenge->text, expires_at->text};
}

}  // namespace

std::string serialize_pending_challenge(std::string_view challenge, UtcTime expires_at) {
  json::Writer writer(json::Layout::Pretty);
  writer.begin_object();
  writer.key("challenge");
  writer.string(challenge);
  writer.key("expiresAt");
  writer.string(format_rfc3339_utc(expires_at));
  writer.end_object();
  return writer.take();
}

Status save_pending_challenge(std::string_view challenge) {
  const AccountServices services = account_services();
  const auto folder = account_data_folder(services);
  if (!folder) return fail(folder.error());
  if (Status created = create_data_folder(*folder); !created) return created;
  const UtcTime expires_at = services.clock->wall_now() + kPendingChallengeLifetime;
  return write_account_file(*folder / kPendingChallengeFileName,
                            serialize_pending_challenge(challenge, expires_at));
}

std::optional<std::string> load_pending_challenge() {
  const AccountServices services = account_services();
  const auto folder = account_data_folder(services);
  if (!folder) return std::nullopt;
  const std::filesystem::path file = *folder / kPendingChallengeFileName;
  const std::optional<std::string> text = read_utf8_file(file);
  if (!text) return std::nullopt;
  std::optional<PendingChallenge> pending = decode_pending_challenge(*text);
  if (!pending) return std::nullopt;
  // Decoding only made sure that this is a string; a text such as "soon" gets that far and is
  // turned away here.
  const std::optional<UtcTime> expires_at = parse_rfc3339(pending->expiresAt);
  if (!expires_at) return std::nullopt;
  // With the 900 s lifetime, a challenge saved at 12:00:00 still loads at 12:15:00 and is removed
  // by the first load after that.
  if (services.clock->wall_now() > *expires_at) {
    remove_file_quietly(file);
    return std::nullopt;
  }
  return std::move(pending->challenge);
}

void clear_pending_challenge() {
  if (const auto folder = account_data_folder(account_services())) {
    remove_file_quietly(*folder / kPendingChallengeFileName);
  }
}

}  // namespace vo
