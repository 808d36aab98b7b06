#pragma once
// TrayBuilder on AyatanaTray: the indicator with its menu items, each choice handed to the
// TraySpec's menu handler with the item's id. AppIndicator reports no clicks on the icon itself (a
// StatusNotifier host opens the menu on any click), so the icon handler is never called and the
// menu's first item is the way into the program.

#include <filesystem>
#include <memory>

#include "platform/tray_menu.h"

namespace vo {

class AyatanaTrayBuilder : public TrayBuilder {
 public:
  // The tray's icon images are written into `icon_folder` (see AyatanaTray).
  explicit AyatanaTrayBuilder(std::filesystem::path icon_folder);

  Result<std::shared_ptr<Tray>> build(TraySpec spec) override;

 private:
  std::filesystem::path icon_folder_;
};

}  // namespace vo
