#pragma once
// The program's page as a screen reader meets it: its elements on the session's accessibility
// bus (AT-SPI), found by role and name, with their place on the screen, so that a test can point
// at them and click as a user does. The page may live in a web process the program started; the
// search covers the program and its child processes. Every call is bounded by the bus's own
// time limits.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vo::test {

struct PageElement {
  std::string role;  // AT-SPI's role name: "push button", "toggle button", …
  std::string name;
  std::string description;  // what it is described by (aria-describedby): an alert's message
  int x = 0, y = 0, width = 0, height = 0;  // on the screen

  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
};

class PageOnTheBus {
 public:
  explicit PageOnTheBus(pid_t program);

  // False when the session has no accessibility bus (nothing can be found then).
  bool connected() const { return connected_; }

  // The first element on the screen with one of `roles` whose name starts with `name_prefix`;
  // none when there is none (yet). Names are read afresh on every call.
  std::optional<PageElement> find(const std::vector<std::string>& roles,
                                  const std::string& name_prefix) const;

  // Asks the page to scroll the element into view; false when it cannot.
  bool scroll_into_view(const std::vector<std::string>& roles,
                        const std::string& name_prefix) const;

 private:
  pid_t program_;
  bool connected_ = false;
};

}  // namespace vo::test
