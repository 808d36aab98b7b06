/*
 * Wraps a copy of the application handle, so a view reads the current phase at each call.
 */
#include "session/status/dictation_view_adapter.h"

namespace vo {
namespace {

class AppDictationView : public DictationView {
 public:
  explicit AppDictationView(ApplicationHandle app) : app_(std::move(app)) {}

  // Hands out the counter itself, so holders see the increments made by begin_session and
  // abort_start.
  std::atomic<std::uint64_t>& cue_generation() override { return app_.flags().cue_generation; }
  Phase phase() const override { return app_.state().phase.get(); }

 private:
  ApplicationHandle app_;
};

}  // namespace

std::shared_ptr<DictationView> make_dictation_view(const ApplicationHandle& app) {
  return std::make_shared<AppDictationView>(app);
}

}  // namespace vo
