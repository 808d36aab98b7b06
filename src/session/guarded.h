#pragma once
// A value behind a lock of its own: the one guard per field of the application state. The lock is
// held only while the value is copied, replaced or briefly worked on inside `with`; never pass a
// function to `with` that waits for anything.

#include <mutex>
#include <utility>

namespace vo {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    std::lock_guard guard(lock_);
    return value_;
  }

  void set(T value) {
    // The previous value is returned out of the lock and destroyed here, outside it.
    [[maybe_unused]] T previous = exchange(std::move(value));
  }

  T exchange(T value) {
    std::lock_guard guard(lock_);
    return std::exchange(value_, std::move(value));
  }

  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard guard(lock_);
    return std::forward<Fn>(fn)(value_);
  }

  template <typename Fn>
  decltype(auto) with(Fn&& fn) const {
    std::lock_guard guard(lock_);
    return std::forward<Fn>(fn)(std::as_const(value_));
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};

}  // namespace vo
