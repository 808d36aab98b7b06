#pragma once
// Tray on libayatana-appindicator3: a StatusNotifierItem when the desktop has a StatusNotifier
// host, else the library's own notification-area icon; with neither the icon is simply not seen
// (no error). The indicator shows icons by name from a folder, so each image is written once as a
// PNG file named after its content into a private folder. AppIndicator has no tooltip of its own:
// the tooltip text becomes the indicator's title and the icon's description, which the hosts show.
// Main thread only; GTK must be initialised first.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/tray.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkMenu GtkMenu;
typedef struct _GDBusConnection GDBusConnection;

namespace vo {

class AyatanaTray : public Tray {
 public:
  // `icon_folder` is created (0700) when missing and emptied of our icon files on destruction.
  // Fails when GTK has no display or the first image cannot be written.
  static Result<std::unique_ptr<AyatanaTray>> create(std::string_view id,
                                                     std::filesystem::path icon_folder,
                                                     const RgbaImage& image,
                                                     std::string_view tooltip);
  ~AyatanaTray() override;
  AyatanaTray(const AyatanaTray&) = delete;
  AyatanaTray& operator=(const AyatanaTray&) = delete;

  bool set_image(const RgbaImage& image) override;
  bool set_tooltip(std::string_view text) override;

  // The indicator's menu (empty until the shell fills it; an indicator must have one).
  GtkMenu* menu() const;
  // The name of the icon shown now (the PNG's file name without ".png") and the tooltip text.
  std::string icon_name() const;
  std::string title() const;
  const std::filesystem::path& icon_folder() const { return icon_folder_; }

 private:
  AyatanaTray(std::filesystem::path icon_folder, std::string tooltip);

  // Writes the PNG of the image unless it is there already; returns its icon name.
  Result<std::string> write_icon(const RgbaImage& image);

  std::filesystem::path icon_folder_;
  std::string tooltip_;
  std::string icon_name_;
  // The session bus, connected before the indicator exists and held for its life (see create).
  GDBusConnection* session_bus_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GtkMenu* menu_ = nullptr;
};

// "$XDG_RUNTIME_DIR/velmora-ondrel-tray-<pid>" (GLib's fallback when the variable is unset).
std::filesystem::path default_tray_icon_folder();

}  // namespace vo
