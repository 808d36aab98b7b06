#pragma once
// UrlOpener through `gio open`, which hands the address to the desktop's default program for its
// scheme. The address is one argument of the program, never read by a shell. Waits for gio
// itself to end (it returns once the program is started), at most `time_limit`.

#include <chrono>
#include <string>
#include <utility>

#include "platform/url_opener.h"

namespace vo {

class GioUrlOpener : public UrlOpener {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{10'000};

  // `program` is looked up on PATH when it holds no "/"; tests pass a stand-in.
  explicit GioUrlOpener(std::string program = "gio",
                        std::chrono::milliseconds time_limit = kDefaultTimeLimit)
      : program_(std::move(program)), time_limit_(time_limit) {}

  Status open(std::string_view url) override;

 private:
  std::string program_;
  std::chrono::milliseconds time_limit_;
};

}  // namespace vo
