#pragma once
// The process's soft open-file limit, changed for the length of a test case and put back after.

#include <sys/resource.h>

#include <algorithm>

namespace vo::test {

class OpenFileLimit {
 public:
  OpenFileLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

  rlim_t hard() const { return saved_.rlim_max; }
  bool set_soft(rlim_t soft) {
    rlimit changed = saved_;
    changed.rlim_cur = soft;
    return ::setrlimit(RLIMIT_NOFILE, &changed) == 0;
  }
  // At least `wanted`, when the hard limit allows it; false when it does not.
  bool raise_to(rlim_t wanted) {
    if (saved_.rlim_cur >= wanted) return true;
    return wanted <= saved_.rlim_max && set_soft(wanted);
  }

 private:
  rlimit saved_{};
};

}  // namespace vo::test
