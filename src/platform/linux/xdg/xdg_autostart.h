#pragma once
// Launch at login on a freedesktop.org desktop: an autostart entry
// `$XDG_CONFIG_HOME/autostart/<app id>.desktop` (else `~/.config/autostart/`), which session
// managers run at login.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/launch_at_login.h"

namespace vo {

inline constexpr std::string_view kAutostartAppId = "org.velmoracorp.velmora-ondrel";

class XdgAutostart : public LaunchAtLogin {
 public:
  // `autostart_folder` none: no configuration folder could be found; enabling then fails.
  XdgAutostart(std::optional<std::filesystem::path> autostart_folder,
               std::filesystem::path executable);

  Status enable() override;
  Status disable() override;
  bool is_enabled() const override;

  // The entry's whole text.
  std::string entry_text() const;

 private:
  std::optional<std::filesystem::path> entry_path() const;

  std::optional<std::filesystem::path> folder_;
  std::filesystem::path executable_;
};

// The autostart folder after the XDG base directory rules: $XDG_CONFIG_HOME when absolute, else
// $HOME/.config when HOME is absolute, each with "autostart" appended.
std::optional<std::filesystem::path> xdg_autostart_folder(const Environment& environment);

}  // namespace vo
