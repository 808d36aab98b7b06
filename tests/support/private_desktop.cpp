#include "support/private_desktop.h"

#include <chrono>
#include <thread>

namespace vo::test {
namespace {

using namespace std::chrono_literals;

bool window_manager_announced(const std::string& display) {
  auto check = run_program({"xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"});
  return check && check->output.find("window id") != std::string::npos;
}

}  // namespace

PrivateDesktop::PrivateDesktop(const std::string& geometry, bool compositor)
    : server_(geometry), want_compositor_(compositor) {
  if (!server_.running()) return;
  const std::vector<std::string> env{"DISPLAY=" + server_.display()};
  // On a loaded machine the window manager now and then fails to open a display that has only
  // just come up ("Failed to open the display"): it is started again, a bounded number of times.
  for (int attempt = 0; attempt < 3 && !managed_; ++attempt) {
    window_manager_.reset();
    auto started = ChildProcess::start({"openbox", "--sm-disable"}, env, /*quiet=*/true);
    if (!started) return;
    window_manager_.emplace(std::move(*started));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!managed_ && std::chrono::steady_clock::now() < deadline) {
      if (window_manager_->wait(deadline_in(0ms))) break;  // it ended: start it again
      managed_ = window_manager_announced(server_.display());
      if (!managed_) std::this_thread::sleep_for(20ms);
    }
  }
  if (managed_ && want_compositor_) start_compositor();
}

bool PrivateDesktop::start_compositor() {
  if (compositor_) return true;
  auto started =
      ChildProcess::start({"xcompmgr"}, {"DISPLAY=" + server_.display()}, /*quiet=*/true);
  if (started) compositor_.emplace(std::move(*started));
  return compositor_.has_value();
}

}  // namespace vo::test
