#pragma once
// The accessibility tree of the desktop session over AT-SPI, the accessibility bus that GTK,
// Qt, Firefox and (with accessibility turned on) Chromium and Electron applications publish
// their UI on.
//
// The tree speaks the AT-SPI D-Bus protocol on a private connection of its own to the
// accessibility bus, with a time limit on every call, rather than through libatspi: libatspi
// shares one connection with the accessibility bridge of this process's own GTK windows and
// dispatches that connection's messages on whichever thread waits for a reply, and its
// initialization ends the process when the bus cannot be reached.
//
// The focused element is found from the active window of each application, going down through
// the elements on screen. Password fields (role "password text") never give their text, and the
// searches skip them.

#include <memory>
#include <string>

#include "platform/accessibility_tree.h"

namespace vo {

class AtspiAccessibilityTree : public AccessibilityTree {
 public:
  // The session's tree, or null when there is no session bus or no accessibility bus on it;
  // the reason is logged once and the field watcher then reads nothing.
  static std::shared_ptr<AtspiAccessibilityTree> connect();

  std::shared_ptr<AccessibleElement> focused_element() override;

  struct Connection;
  explicit AtspiAccessibilityTree(std::shared_ptr<Connection> connection);

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace vo
