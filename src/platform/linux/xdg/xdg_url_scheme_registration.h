#pragma once
// URL scheme registration on a freedesktop.org desktop: a desktop entry for this program in
// `$XDG_DATA_HOME/applications` (else `~/.local/share/applications`) naming the scheme's MIME
// type `x-scheme-handler/<scheme>` and `Exec=<absolute path> %u`, made the scheme's default
// handler with `xdg-mime default`. The entry is rewritten and xdg-mime run only when something
// changed (the program moved, or another handler became the default), so a normal start costs no
// helper program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/url_scheme_registration.h"

namespace vo {

inline constexpr std::string_view kDesktopEntryName = "org.velmoracorp.velmora-ondrel.desktop";

class XdgUrlSchemeRegistration : public UrlSchemeRegistration {
 public:
  // `applications_folder` none: no data folder could be found; registering then fails.
  // `mimeapps_list`: the user's mimeapps.list, which xdg-mime writes. `entry_name`: the desktop
  // entry's file name.
  XdgUrlSchemeRegistration(std::optional<std::filesystem::path> applications_folder,
                           std::optional<std::filesystem::path> mimeapps_list,
                           std::filesystem::path executable,
                           std::string entry_name = std::string(kDesktopEntryName));

  Status register_scheme(std::string_view scheme) override;

  // The desktop entry's whole text for the scheme.
  std::string entry_text(std::string_view scheme) const;

 private:
  std::optional<std::filesystem::path> applications_folder_;
  std::optional<std::filesystem::path> mimeapps_list_;
  std::filesystem::path executable_;
  std::string entry_name_;
};

// $XDG_DATA_HOME/applications when XDG_DATA_HOME is absolute, else $HOME/.local/share/applications.
std::optional<std::filesystem::path> xdg_applications_folder(const Environment& environment);
// $XDG_CONFIG_HOME/mimeapps.list, else $HOME/.config/mimeapps.list.
std::optional<std::filesystem::path> xdg_mimeapps_list(const Environment& environment);

// Whether `mimeapps` (the text of a mimeapps.list) names `entry` first as the default handler of
// `mime_type` in its [Default Applications] group.
bool mimeapps_default_is(std::string_view mimeapps, std::string_view mime_type,
                         std::string_view entry);

}  // namespace vo
