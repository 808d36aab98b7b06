#pragma once
// A Clipboard double: holds a text (or nothing) that tests set, and can be made to fail.

#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.h"

namespace vo::test {

class ScriptedClipboard : public Clipboard {
 public:
  Status set_text(std::string_view text) override {
    std::lock_guard guard(lock_);
    if (set_error_) return fail(*set_error_);
    text_ = std::string(text);
    return ok();
  }
  Result<std::string> get_text() override {
    std::lock_guard guard(lock_);
    if (read_error_) return fail(*read_error_);
    if (!text_) return fail("the clipboard is empty");
    return *text_;
  }

  void hold(std::optional<std::string> text) {
    std::lock_guard guard(lock_);
    text_ = std::move(text);
  }
  void fail_reads(std::optional<std::string> error) {
    std::lock_guard guard(lock_);
    read_error_ = std::move(error);
  }
  void fail_writes(std::optional<std::string> error) {
    std::lock_guard guard(lock_);
    set_error_ = std::move(error);
  }

 private:
  std::mutex lock_;
  std::optional<std::string> text_;
  std::optional<std::string> read_error_;
  std::optional<std::string> set_error_;
};

}  // namespace vo::test
