#include "bridge/hub/bridge_hub.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "common/log.h"
#include "common/unicode.h"

namespace vo {

namespace {

constexpr std::string_view kNotInitialized = "BridgeHub not initialized";
constexpr std::string_view kKnownFocusValues[] = {"editor", "composer", "terminal", "other"};

}  // namespace

std::string normalize_focus(std::string_view focus) {
  std::string lowered = to_lower_ascii(focus);
  for (std::string_view known : kKnownFocusValues) {
    if (lowered == known) return lowered;
  }
  return "other";
}

BridgeHub::BridgeHub(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

std::shared_ptr<BridgeHub> BridgeHub::create(std::shared_ptr<const Clock> clock) {
  return std::make_shared<BridgeHub>(std::move(clock));
}

void BridgeHub::attach_app(std::shared_ptr<ApplicationHandle> app) {
  std::shared_ptr<ApplicationHandle> previous;
  {
    std::unique_lock guard(app_lock_);
    previous = std::exchange(app_, std::move(app));
  }
  // `previous` is released here, outside the lock.
}

std::shared_ptr<ApplicationHandle> BridgeHub::app() const {
  {
    std::shared_lock guard(app_lock_);
    if (app_) return app_;
  }
  log_error("{}", kNotInitialized);
  std::abort();
}

std::optional<ExtensionContext> BridgeHub::context() const {
  std::shared_lock guard(context_lock_);
  return context_;
}

void BridgeHub::set_context(ExtensionContext context) {
  std::unique_lock guard(context_lock_);
  context_ = std::move(context);
}

std::vector<std::string> BridgeHub::suggested_terms() const {
  std::shared_lock guard(terms_lock_);
  return suggested_terms_;
}

void BridgeHub::merge_suggested_terms(std::span<const std::string> terms) {
  // The new terms are picked out without the lock, against a copy of what is held: one pass over
  // the input that stops once the list would be full. A request may carry many thousands of
  // terms, and the dictation side reads the list while the prompt is built.
  const std::vector<std::string> held = suggested_terms();
  if (held.size() >= kMaxSuggestedTerms) return;
  const std::size_t room = kMaxSuggestedTerms - held.size();
  std::unordered_set<std::string> seen;
  for (const std::string& term : held) seen.insert(to_lower_ascii(term));
  std::vector<std::string> picked;
  for (const std::string& incoming : terms) {
    if (picked.size() == room) break;
    const std::string_view trimmed = trim_white_space(incoming);
    if (trimmed.size() < 2) continue;
    if (!seen.insert(to_lower_ascii(trimmed)).second) continue;
    picked.emplace_back(trimmed);
  }
  if (picked.empty()) return;

  std::unique_lock guard(terms_lock_);
  if (suggested_terms_.size() == held.size()) {
    // Unchanged since the copy (the list only grows).
    std::move(picked.begin(), picked.end(), std::back_inserter(suggested_terms_));
    return;
  }
  // Another merge added terms meanwhile: checking the few picked terms against the list again
  // gives what the two merges in a row would give.
  for (std::string& term : picked) {
    if (suggested_terms_.size() >= kMaxSuggestedTerms) break;
    const bool known = std::any_of(
        suggested_terms_.begin(), suggested_terms_.end(),
        [&](const std::string& stored) { return equals_ignore_ascii_case(stored, term); });
    if (!known) suggested_terms_.push_back(std::move(term));
  }
}

void BridgeHub::stamp_last_seen() {
  const auto now = clock_->steady_now();
  std::unique_lock guard(last_seen_lock_);
  last_seen_ = now;
}

std::optional<Clock::SteadyTime> BridgeHub::last_seen() const {
  std::shared_lock guard(last_seen_lock_);
  return last_seen_;
}

bool BridgeHub::extension_connected() const {
  const auto seen = last_seen();
  if (!seen) return false;
  // Whole seconds, fractions dropped: 44.9 s still counts, 45.0 s no longer does.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(clock_->steady_now() - *seen);
  return elapsed < kConnectedWindow;
}

void BridgeHub::set_shutdown(std::function<void()> stop) {
  std::unique_lock guard(shutdown_lock_);
  shutdown_ = std::move(stop);
}

std::function<void()> BridgeHub::take_shutdown() {
  std::unique_lock guard(shutdown_lock_);
  return std::exchange(shutdown_, nullptr);
}

bool BridgeHub::server_running() const {
  std::shared_lock guard(server_running_lock_);
  return server_running_;
}

void BridgeHub::set_server_running(bool running) {
  std::unique_lock guard(server_running_lock_);
  server_running_ = running;
}

std::uint64_t BridgeHub::begin_server() {
  std::unique_lock guard(server_running_lock_);
  server_running_ = true;
  return ++server_generation_;
}

void BridgeHub::retire_servers() {
  std::unique_lock guard(server_running_lock_);
  server_running_ = false;
  ++server_generation_;
}

void BridgeHub::set_server_running_if_current(std::uint64_t generation, bool running) {
  std::unique_lock guard(server_running_lock_);
  if (generation == server_generation_) server_running_ = running;
}

}  // namespace vo
