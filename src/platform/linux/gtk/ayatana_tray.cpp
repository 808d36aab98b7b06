#include "platform/linux/gtk/ayatana_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include <fmt/format.h>

namespace vo {

namespace {

constexpr std::string_view kIconPrefix = "tray-";

bool image_is_well_formed(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// FNV-1a over size and pixels: the file name changes whenever the content does, so the hosts,
// which cache icons by name, always show the current image.
std::uint64_t image_fingerprint(const RgbaImage& image) {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&](std::uint8_t byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (int shift = 0; shift < 32; shift += 8) {
    mix(static_cast<std::uint8_t>(image.width >> shift));
    mix(static_cast<std::uint8_t>(image.height >> shift));
  }
  for (std::uint8_t byte : image.pixels) mix(byte);
  return hash;
}

}  // namespace

std::filesystem::path default_tray_icon_folder() {
  return std::filesystem::path(g_get_user_runtime_dir()) /
         fmt::format("velmora-ondrel-tray-{}", static_cast<long>(getpid()));
}

AyatanaTray::AyatanaTray(std::filesystem::path icon_folder, std::string tooltip)
    : icon_folder_(std::move(icon_folder)), tooltip_(std::move(tooltip)) {}

Result<std::unique_ptr<AyatanaTray>> AyatanaTray::create(std::string_view id,
                                                         std::filesystem::path icon_folder,
                                                         const RgbaImage& image,
                                                         std::string_view tooltip) {
  if (gdk_display_get_default() == nullptr) return fail("Tray: no display");
  std::error_code error;
  std::filesystem::create_directories(icon_folder, error);
  if (error) return fail(fmt::format("Tray icon folder: {}", error.message()));
  std::filesystem::permissions(icon_folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);

  std::unique_ptr<AyatanaTray> tray(new AyatanaTray(icon_folder, std::string(tooltip)));
  auto name = tray->write_icon(image);
  if (!name) return fail(name.error());
  tray->icon_name_ = *name;

  const std::string id_text(id);
  const std::string folder_text = icon_folder.string();
  // Without a StatusNotifier host the indicator falls back to an XEmbed icon, and looks for its
  // folder in the icon theme's search path with a loop that runs past the end of the list when
  // the folder is not there yet (a crash at the first icon change). With the folder already in
  // the path, that loop always stops at it.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder_text.c_str());
  // The indicator asks for the session bus twice at once, for its own use and to watch for the
  // StatusNotifierWatcher, and when the watcher's name answers before its own connection has
  // arrived it builds the watcher proxy on a null connection and never registers (for the life
  // of the process). Both answers then race through connecting and authenticating to the bus.
  // With the shared session connection already open they only hand that connection back, which
  // lands well before the name lookup's round trip through the bus. Without a session bus the
  // indicator falls back to the XEmbed icon as before.
  GError* bus_error = nullptr;
  tray->session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (bus_error != nullptr) g_error_free(bus_error);
  tray->indicator_ =
      app_indicator_new_with_path(id_text.c_str(), tray->icon_name_.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder_text.c_str());
  if (tray->indicator_ == nullptr) return fail("Tray: the indicator could not be created");
  tray->menu_ = GTK_MENU(gtk_menu_new());
  g_object_ref_sink(tray->menu_);
  app_indicator_set_menu(tray->indicator_, tray->menu_);
  app_indicator_set_title(tray->indicator_, tray->tooltip_.c_str());
  app_indicator_set_icon_full(tray->indicator_, tray->icon_name_.c_str(), tray->tooltip_.c_str());
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

AyatanaTray::~AyatanaTray() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_ != nullptr) g_object_unref(menu_);
  if (session_bus_ != nullptr) g_object_unref(session_bus_);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(icon_folder_, error)) {
    if (entry.path().filename().string().starts_with(kIconPrefix)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
  std::filesystem::remove(icon_folder_, error);  // only when nothing else is in it
}

Result<std::string> AyatanaTray::write_icon(const RgbaImage& image) {
  if (!image_is_well_formed(image)) return fail("Tray icon: malformed image");
  const std::string name = fmt::format("{}{:016x}", kIconPrefix, image_fingerprint(image));
  const auto path = icon_folder_ / (name + ".png");
  std::error_code error;
  if (std::filesystem::exists(path, error)) return name;

  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                               image.height, image.width * 4, nullptr, nullptr);
  if (pixbuf == nullptr) return fail("Tray icon: the image could not be wrapped");
  // Written beside and renamed into place, so a host never reads half a file.
  const auto partial = icon_folder_ / (name + ".png.partial");
  GError* save_error = nullptr;
  const gboolean saved =
      gdk_pixbuf_save(pixbuf, partial.c_str(), "png", &save_error, static_cast<char*>(nullptr));
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = fmt::format("Tray icon: {}", save_error ? save_error->message : "?");
    if (save_error) g_error_free(save_error);
    std::filesystem::remove(partial, error);
    return fail(message);
  }
  std::filesystem::rename(partial, path, error);
  if (error) return fail(fmt::format("Tray icon: {}", error.message()));
  return name;
}

bool AyatanaTray::set_image(const RgbaImage& image) {
  auto name = write_icon(image);
  if (!name) return false;
  icon_name_ = *name;
  app_indicator_set_icon_full(indicator_, icon_name_.c_str(), tooltip_.c_str());
  return true;
}

bool AyatanaTray::set_tooltip(std::string_view text) {
  tooltip_ = std::string(text);
  app_indicator_set_title(indicator_, tooltip_.c_str());
  app_indicator_set_icon_full(indicator_, icon_name_.c_str(), tooltip_.c_str());
  return true;
}

GtkMenu* AyatanaTray::menu() const {
  return menu_;
}

std::string AyatanaTray::icon_name() const {
  const gchar* name = app_indicator_get_icon(indicator_);
  return name ? name : "";
}

std::string AyatanaTray::title() const {
  const gchar* title = app_indicator_get_title(indicator_);
  return title ? title : "";
}

}  // namespace vo
