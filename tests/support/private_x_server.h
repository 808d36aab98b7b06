#pragma once
// An X server of the test's own (Xvfb on the first free display number), for tests of state
// that a display holds for all its clients, such as the clipboard: on the shared test desktop
// another test running at the same time could take the clipboard in the middle of a check.
// The server is stopped when the object goes away.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace vo::test {

class PrivateXServer {
 public:
  // Starts Xvfb with one screen of `geometry` ("WIDTHxHEIGHTxDEPTH") and waits (at most 10 s)
  // until it reports its display number. Its messages (each display number it finds taken) are
  // dropped. By default Xvfb resets itself whenever its last client leaves, and a client that
  // connects during the reset is refused: a test that closes one connection and opens the next
  // would fail now and then, so the server never resets.
  explicit PrivateXServer(const std::string& geometry = "640x480x24")
      : server_(ChildProcess::start(
            {"Xvfb", "-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"},
            {}, /*quiet=*/true)) {
    if (!server_) return;
    auto number = server_->read_line(deadline_in(std::chrono::seconds(10)));
    if (number && !number->empty()) display_ = ":" + *number;
  }

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }
  bool running() const { return !display_.empty(); }

 private:
  std::optional<ChildProcess> server_;
  std::string display_;
};

inline bool ci_run() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// True inside scripts/with-services, which starts the test desktop's services.
inline bool test_services_running() {
  const char* services = std::getenv("VO_TEST_SERVICES");
  return services != nullptr && std::string(services) == "1";
}

}  // namespace vo::test

// Skips the test when a private X server cannot be started; fails instead under CI.
#define VO_REQUIRE_PRIVATE_X_SERVER(server)                                         \
  do {                                                                              \
    if (!(server).running()) {                                                      \
      if (::vo::test::ci_run()) FAIL() << "Xvfb could not be started";              \
      GTEST_SKIP() << "Xvfb could not be started (is the xvfb package installed?)"; \
    }                                                                               \
  } while (false)
