/*
 * Switches launch at login by writing or deleting one desktop entry. The file's presence is the
 * only record: the query looks at the disk each time and does not read the content. Enabling,
 * disabling and querying all start from entry_path, which is empty without a folder; enabling then
 * fails, disabling succeeds and the query answers false.
 */
#include "platform/linux/xdg/xdg_autostart.h"

#include <fmt/format.h>

#include <system_error>

#include "common/atomic_file.h"
#include "platform/linux/xdg/desktop_entry.h"
#include "platform/linux/xdg/xdg_known_folders.h"

namespace vo {

XdgAutostart::XdgAutostart(std::optional<std::filesystem::path> autostart_folder,
                           std::filesystem::path executable)
    : folder_(std::move(autostart_folder)), executable_(std::move(executable)) {}

std::optional<std::filesystem::path> XdgAutostart::entry_path() const {
  if (!folder_) return std::nullopt;
  return *folder_ / fmt::format("{}.desktop", kAutostartAppId);
}

std::string XdgAutostart::entry_text() const {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Velmora Ondrel\n"
      "Comment=Push-to-talk dictation\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      desktop_exec_argument(executable_.string()));
}

Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path)
    return fail(
        "Could not find the autostart folder (neither XDG_CONFIG_HOME nor HOME is set, and the "
        "account has no home folder)");
  std::error_code error;
  std::filesystem::create_directories(*folder_, error);
  if (error) {
    return fail(fmt::format("Could not create {}: {}", folder_->string(), error.message()));
  }
  using std::filesystem::perms;
  // Enabling again rewrites the whole entry, so a changed executable path reaches the Exec line.
  // The mode is 0644: the owner writes, everyone reads.
  return replace_file_atomically(
      *path, entry_text(),
      perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

Status XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return ok();
  std::error_code error;
  // A missing file sets no error here, so disabling twice succeeds.
  std::filesystem::remove(*path, error);
  if (error) return fail(fmt::format("Could not remove {}: {}", path->string(), error.message()));
  return ok();
}

bool XdgAutostart::is_enabled() const {
  auto path = entry_path();
  std::error_code error;
  // The path test comes first because dereferencing an empty optional is undefined; a lookup error
  // counts as not enabled.
  return path && std::filesystem::is_regular_file(*path, error);
}

std::optional<std::filesystem::path> xdg_autostart_folder(const Environment& environment) {
  auto folder = xdg_config_home(environment);
  if (!folder) return std::nullopt;
  return *folder / "autostart";
}

}  // namespace vo
