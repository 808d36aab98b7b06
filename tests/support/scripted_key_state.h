#pragma once
// A KeyState double: the test says which keys are down. Pressing a left or right modifier also
// counts its generic code as down, as the desktop reports it.

#include <initializer_list>
#include <mutex>
#include <set>

#include "platform/key_state.h"

namespace vo::test {

class ScriptedKeyState : public KeyState {
 public:
  ScriptedKeyState() = default;
  ScriptedKeyState(std::initializer_list<std::uint32_t> down) { press(down); }

  bool is_down(std::uint32_t virtual_key) const override {
    std::lock_guard guard(lock_);
    if (down_.contains(virtual_key)) return true;
    switch (virtual_key) {
      case vk::kShift:
        return down_.contains(vk::kLeftShift) || down_.contains(vk::kRightShift);
      case vk::kControl:
        return down_.contains(vk::kLeftControl) || down_.contains(vk::kRightControl);
      case vk::kMenu:
        return down_.contains(vk::kLeftMenu) || down_.contains(vk::kRightMenu);
      default:
        return false;
    }
  }

  void press(std::initializer_list<std::uint32_t> keys) {
    std::lock_guard guard(lock_);
    down_.insert(keys);
  }
  void release(std::initializer_list<std::uint32_t> keys) {
    std::lock_guard guard(lock_);
    for (auto key : keys) down_.erase(key);
  }
  void release_all() {
    std::lock_guard guard(lock_);
    down_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::set<std::uint32_t> down_;
};

}  // namespace vo::test
