// The tray's four states: their images and tooltips, and setting them from any thread.

#include "session/status/tray_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "session/session_fixture.h"
#include "session/status/status.h"

namespace vo {
namespace {

using test::SessionFixture;
using test::TrayChange;

// Written out by hand: a state added to TrayState is covered by the image tests only once it is
// listed here too.
constexpr TrayState kAllStates[] = {TrayState::Idle, TrayState::Recording, TrayState::Processing,
                                    TrayState::Error};

// While pixels are being added the channels hold sums; they become means on the 0 to 255 scale at
// the end.
struct MeanColour {
  double r = 0, g = 0, b = 0;
  int opaque_pixels = 0;
};

// Mean colour of the pixels that are mostly opaque.
MeanColour mean_colour(const RgbaImage& image) {
  MeanColour mean;
  // Four bytes per pixel in the order red, green, blue, alpha, so i + 3 is the alpha.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    // Skipping faint pixels keeps soft edges from pulling the mean away from the colour of the
    // mark.
    if (image.pixels[i + 3] < 200) continue;
    mean.r += image.pixels[i];
    mean.g += image.pixels[i + 1];
    mean.b += image.pixels[i + 2];
    ++mean.opaque_pixels;
  }
  // An image with no opaque pixel returns all zeros instead of dividing by zero.
  if (mean.opaque_pixels > 0) {
    mean.r /= mean.opaque_pixels;
    mean.g /= mean.opaque_pixels;
    mean.b /= mean.opaque_pixels;
  }
  return mean;
}

TEST(TrayImages, FourDistinct32By32RgbaImagesOfTheSameMark) {
  // The idle image is the reference whose alpha values the other states must match byte for byte.
  const RgbaImage idle = tray_icon_image(TrayState::Idle);
  for (TrayState state : kAllStates) {
    SCOPED_TRACE(std::string(tray_tooltip(state)));
    const RgbaImage image = tray_icon_image(state);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    // 32 * 32 pixels of 4 bytes are 4096 bytes. The assertions below index up to the last of them.
    EXPECT_EQ(image.pixels.size(), 4096u);
    // Transparent corners, an opaque microphone in the middle.
    EXPECT_EQ(image.pixels[3], 0);
    // The last pixel, row 31 and column 31: (31 * 32 + 31) * 4 + 3 = 4095.
    EXPECT_EQ(image.pixels[(31 * 32 + 31) * 4 + 3], 0);
    EXPECT_EQ(image.pixels[(10 * 32 + 16) * 4 + 3], 255);
    // Every state has the same shape: only the colours differ.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
      // ASSERT stops at the first differing pixel, which avoids up to 1024 failures for one
      // changed shape.
      ASSERT_EQ(image.pixels[i], idle.pixels[i]) << "alpha of pixel " << i / 4;
    }
    // Enough opaque pixels for the means in the tint test to say something about the picture.
    EXPECT_GT(mean_colour(image).opaque_pixels, 100);
  }
  for (TrayState a : kAllStates) {
    for (TrayState b : kAllStates) {
      if (a != b) {
        EXPECT_NE(tray_icon_image(a), tray_icon_image(b));
      }
    }
  }
}

// Ratios between channels are tested, not exact values, so a shade may be adjusted while the hue
// keeps telling the states apart.
TEST(TrayImages, TintsAsTheStatesSay) {
  const MeanColour recording = mean_colour(tray_icon_image(TrayState::Recording));
  const MeanColour processing = mean_colour(tray_icon_image(TrayState::Processing));
  const MeanColour error = mean_colour(tray_icon_image(TrayState::Error));
  EXPECT_GT(recording.r, 2 * recording.g);
  EXPECT_GT(recording.r, 2 * recording.b);
  EXPECT_GT(processing.b, 2 * processing.r);
  EXPECT_GT(processing.b, processing.g);
  EXPECT_GT(error.r, 2 * error.g);
  EXPECT_GT(error.r + error.g + error.b, recording.r + recording.g + recording.b)
      << "the error red is the brighter one";
}

TEST(TrayState, TooltipsAndPhases) {
  EXPECT_EQ(tray_tooltip(TrayState::Idle), "Velmora Ondrel — idle");
  EXPECT_EQ(tray_tooltip(TrayState::Recording), "Velmora Ondrel — listening…");
  EXPECT_EQ(tray_tooltip(TrayState::Processing), "Velmora Ondrel — transcribing…");
  EXPECT_EQ(tray_tooltip(TrayState::Error), "Velmora Ondrel — error");
  // These phases lead to the first three states. In these tests Error is reached by calling
  // set_tray_state directly.
  EXPECT_EQ(tray_state_for_phase(Phase::Idle), TrayState::Idle);
  EXPECT_EQ(tray_state_for_phase(Phase::Recording), TrayState::Recording);
  EXPECT_EQ(tray_state_for_phase(Phase::Processing), TrayState::Processing);
}

TEST(SetTrayState, OnTheMainThreadAppliesImageThenTooltipAtOnce) {
  SessionFixture f;
  // The test's own thread counts as the main thread, so the change is applied inside the call and
  // nothing is posted, as the last check shows.
  set_tray_state(f.app, TrayState::Recording);
  const auto changes = f.tray->changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].kind, TrayChange::Kind::Image);
  EXPECT_EQ(changes[0].image, tray_icon_image(TrayState::Recording));
  EXPECT_EQ(changes[1].tooltip, "Velmora Ondrel — listening…");
  EXPECT_EQ(f.main_thread->posted(), 0u);
}

TEST(SetTrayState, BeforeTheTrayExistsDoesNothing) {
  SessionFixture f;
  // The application loses its tray here, but the fixture keeps the double, so the final check can
  // still see whether anything reached it.
  f.app.set_tray(nullptr);
  set_tray_state(f.app, TrayState::Error);
  std::thread worker([&] { set_tray_state(f.app, TrayState::Error); });
  // Jobs are served until the worker's call has posted its own. Joining first would risk blocking
  // on a worker that waits for this thread.
  ASSERT_TRUE(f.main_thread->run_until([&] { return f.main_thread->posted() == 1; }));
  worker.join();
  EXPECT_TRUE(f.tray->changes().empty());
}

// A failing stop on a worker: the phase change is posted, then the error state is set from the
// same worker. The error state lands after the phase's own tray change, on the main thread, and
// stays.
TEST(SetTrayState, FromAWorkerLandsAfterEarlierPostedPhaseJobs) {
  SessionFixture f;
  // Atomic because the worker writes it while this thread polls it.
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    set_phase(f.app, Phase::Recording, "Listening…");
    set_phase(f.app, Phase::Idle, "Not recording");
    set_tray_state(f.app, TrayState::Error);
    returned = true;
  });
  // On a worker, set_tray_state returns after its job has run. This thread must therefore keep
  // running jobs until then, and the tooltips can be checked without another run_pending.
  ASSERT_TRUE(f.main_thread->run_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(f.tray->tooltips(),
            (std::vector<std::string>{"Velmora Ondrel — listening…", "Velmora Ondrel — idle",
                                      "Velmora Ondrel — error"}));
  for (const TrayChange& change : f.tray->changes()) {
    EXPECT_EQ(change.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(f.tray->changes().back().kind, TrayChange::Kind::Tooltip);
  // Each state change records an image and then a tooltip: indexes 0 and 1 are recording, 2 and 3
  // idle, so 4 is the error image.
  EXPECT_EQ(f.tray->changes()[4].image, tray_icon_image(TrayState::Error));
}

TEST(SetTrayState, AnEndedLoopDoesNotHangTheWorker) {
  SessionFixture f;
  f.main_thread->close();
  std::thread worker([&] { set_tray_state(f.app, TrayState::Error); });
  // No job is run before this join. If the call waited for a job that the closed loop had dropped,
  // the join would never return.
  worker.join();
  EXPECT_TRUE(f.tray->changes().empty());
}

}  // namespace
}  // namespace vo
