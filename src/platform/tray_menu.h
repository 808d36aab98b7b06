#pragma once
// Building the tray icon with its menu. The Tray it returns changes the image and tooltip later.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/tray.h"

namespace vo {

struct TrayMenuItem {
  std::string id;
  std::string label;
};

// A click on the icon itself, where the desktop reports one.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  enum class Button { Left, Middle, Right } button = Button::Left;
  bool released = true;  // the button state of a click
};

struct TraySpec {
  std::string id;
  RgbaImage image;
  std::string tooltip;
  std::vector<TrayMenuItem> items;  // shown in this order, all enabled
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent& event)> on_icon;
};

class TrayBuilder {
 public:
  virtual ~TrayBuilder() = default;
  // The tray lives as long as the returned object (and no longer than the event loop).
  virtual Result<std::shared_ptr<Tray>> build(TraySpec spec) = 0;
};

}  // namespace vo
