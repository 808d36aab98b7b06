#pragma once
// A UrlOpener double: keeps every address it was given, and fails when a test says so.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace vo::test {

class RecordingUrlOpener : public UrlOpener {
 public:
  Status open(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    if (failure_) return fail(*failure_);
    return ok();
  }

  // From now on every open fails with this text (the address is still recorded).
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace vo::test
