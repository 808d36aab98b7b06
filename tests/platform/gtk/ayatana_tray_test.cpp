// The tray on libayatana-appindicator3 under the test desktop, which has no StatusNotifier host:
// it must still be built, and its images and tooltip must still change.

#include "platform/linux/gtk/ayatana_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vo {
namespace {

namespace fs = std::filesystem;

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

RgbaImage solid_image(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage image{32, 32, {}};
  for (int i = 0; i < 32 * 32; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  // One differing pixel, so the image has some structure to compare.
  image.pixels[0] = 1;
  image.pixels[3] = 0;
  return image;
}

fs::path unique_folder(const std::string& name) {
  return fs::temp_directory_path() /
         ("vo-tray-test-" + name + "-" + std::to_string(static_cast<long>(getpid())));
}

std::string unique_id(const std::string& name) {
  return "vo-tray-test-" + name + "-" + std::to_string(static_cast<long>(getpid()));
}

RgbaImage read_png(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) {
    if (error) g_error_free(error);
    return {};
  }
  RgbaImage image{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  if (gdk_pixbuf_get_n_channels(pixbuf) == 4) {
    for (int y = 0; y < image.height; ++y) {
      image.pixels.insert(image.pixels.end(), pixels + y * stride,
                          pixels + y * stride + image.width * 4);
    }
  }
  g_object_unref(pixbuf);
  return image;
}

class AyatanaTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      if (in_ci()) FAIL() << "no X display for GTK (DISPLAY unset or unreachable)";
      GTEST_SKIP() << "no X display for GTK: run inside scripts/with-services";
    }
  }
};

TEST_F(AyatanaTrayTest, BuildsWithoutAStatusNotifierHostAndWritesItsIcon) {
  const fs::path folder = unique_folder("build");
  const RgbaImage image = solid_image(200, 30, 30, 255);
  auto tray = AyatanaTray::create(unique_id("build"), folder, image, "Velmora Ondrel — idle");
  ASSERT_TRUE(tray) << tray.error();
  const std::string name = (*tray)->icon_name();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ((*tray)->title(), "Velmora Ondrel — idle");
  EXPECT_EQ(read_png(folder / (name + ".png")), image);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE((*tray)->menu(), nullptr);
}

TEST_F(AyatanaTrayTest, ImagesAndTooltipChange) {
  const fs::path folder = unique_folder("change");
  const RgbaImage idle = solid_image(120, 80, 250, 255);
  const RgbaImage recording = solid_image(200, 30, 30, 255);
  auto created = AyatanaTray::create(unique_id("change"), folder, idle, "Velmora Ondrel — idle");
  ASSERT_TRUE(created) << created.error();
  AyatanaTray& tray = **created;
  const std::string idle_name = tray.icon_name();

  EXPECT_TRUE(tray.set_image(recording));
  EXPECT_TRUE(tray.set_tooltip("Velmora Ondrel — listening…"));
  const std::string recording_name = tray.icon_name();
  EXPECT_NE(recording_name, idle_name);
  EXPECT_EQ(tray.title(), "Velmora Ondrel — listening…");
  EXPECT_EQ(read_png(folder / (recording_name + ".png")), recording);

  EXPECT_TRUE(tray.set_image(idle));
  EXPECT_EQ(tray.icon_name(), idle_name);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

  RgbaImage broken = idle;
  broken.pixels.pop_back();
  EXPECT_FALSE(tray.set_image(broken));
  EXPECT_EQ(tray.icon_name(), idle_name);
}

// The indicator's XEmbed fallback walks the icon theme's search path looking for the icon folder
// and reads past the end of the list when the folder is missing: it must be there before the
// fallback first looks, and only once however often the icon changes.
TEST_F(AyatanaTrayTest, TheIconFolderIsInTheIconThemesPathBeforeTheFallbackLooks) {
  const fs::path folder = unique_folder("theme-path");
  auto count_in_search_path = [&] {
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &path, &count);
    int found = 0;
    for (gint i = 0; i < count; ++i) found += folder == path[i] ? 1 : 0;
    g_strfreev(path);
    return found;
  };
  auto tray = AyatanaTray::create(unique_id("theme-path"), folder, solid_image(9, 9, 9, 255),
                                  "Velmora Ondrel — idle");
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_EQ(count_in_search_path(), 1);

  for (std::uint8_t shade = 10; shade < 20; ++shade) {
    ASSERT_TRUE((*tray)->set_image(solid_image(shade, shade, shade, 255)));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  EXPECT_EQ(count_in_search_path(), 1);
}

TEST_F(AyatanaTrayTest, DestroyingTheTrayRemovesItsIconFiles) {
  const fs::path folder = unique_folder("cleanup");
  {
    auto tray = AyatanaTray::create(unique_id("cleanup"), folder, solid_image(1, 2, 3, 255),
                                    "Velmora Ondrel — idle");
    ASSERT_TRUE(tray) << tray.error();
    ASSERT_TRUE((*tray)->set_image(solid_image(4, 5, 6, 255)));
  }
  EXPECT_FALSE(fs::exists(folder));
}

// A desktop with no session bus at all (no StatusNotifier watcher can even be asked). Run in a
// fresh process so the bus address is unset before GLib first looks at it.
TEST(AyatanaTrayNoBus, BuildsAndChangesWithoutASessionBus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (std::getenv("DISPLAY") == nullptr) {
    if (in_ci()) FAIL() << "no X display for GTK";
    GTEST_SKIP() << "no X display for GTK: run inside scripts/with-services";
  }
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        if (!gtk_init_check(nullptr, nullptr)) std::_Exit(2);
        auto tray = AyatanaTray::create(unique_id("nobus"), unique_folder("nobus"),
                                        solid_image(9, 9, 9, 255), "Velmora Ondrel — idle");
        if (!tray) std::_Exit(3);
        if (!(*tray)->set_image(solid_image(8, 8, 8, 255))) std::_Exit(4);
        if (!(*tray)->set_tooltip("Velmora Ondrel — error")) std::_Exit(5);
        tray->reset();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vo
