#pragma once
// A KnownFolders double: the roaming application-data folder is whatever the test says, or
// missing.

#include "platform/known_folders.h"

namespace vo::test {

class FakeKnownFolders : public KnownFolders {
 public:
  FakeKnownFolders() = default;
  explicit FakeKnownFolders(std::optional<std::filesystem::path> roaming)
      : roaming_(std::move(roaming)) {}

  void set_roaming_app_data(std::optional<std::filesystem::path> roaming) {
    roaming_ = std::move(roaming);
  }
  std::optional<std::filesystem::path> roaming_app_data() const override { return roaming_; }

 private:
  std::optional<std::filesystem::path> roaming_;
};

}  // namespace vo::test
