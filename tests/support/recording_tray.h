/*
 * Image and tooltip changes share one list under one lock, so their relative order survives, and
 * the readers return copies that later changes leave alone.
 */
#pragma once
// A Tray double that keeps every change in order, with the thread it ran on.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tray.h"

namespace vo::test {

struct TrayChange {
  enum class Kind { Image, Tooltip } kind;
  RgbaImage image;      // Image only
  std::string tooltip;  // Tooltip only
  std::thread::id thread;
};

class RecordingTray : public Tray {
 public:
  bool set_image(const RgbaImage& image) override {
    std::lock_guard guard(lock_);
    // The id is taken inside the call, so it names the thread that made the change, not the one
    // that later reads the list.
    changes_.push_back({TrayChange::Kind::Image, image, {}, std::this_thread::get_id()});
    return true;
  }
  bool set_tooltip(std::string_view text) override {
    std::lock_guard guard(lock_);
    changes_.push_back(
        {TrayChange::Kind::Tooltip, {}, std::string(text), std::this_thread::get_id()});
    return true;
  }

  std::vector<TrayChange> changes() const {
    std::lock_guard guard(lock_);
    return changes_;
  }
  // Image changes are skipped and repeats kept: an image, then "a" twice, gives two entries, both
  // "a".
  std::vector<std::string> tooltips() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    for (const auto& change : changes_) {
      if (change.kind == TrayChange::Kind::Tooltip) out.push_back(change.tooltip);
    }
    return out;
  }
  void clear() {
    std::lock_guard guard(lock_);
    changes_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<TrayChange> changes_;
};

}  // namespace vo::test
