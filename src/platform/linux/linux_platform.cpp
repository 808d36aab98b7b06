/*
 * Builds the Linux implementation of each platform service and returns it behind its interface
 * type. The environment, the known folders and the secret store are made once by the constructor;
 * the methods here keep nothing they create, so two calls to clock() give two separate objects.
 * Opening the desktop, the key state and the keyboard source can fail, and their error goes back
 * to the caller instead of a null pointer. Paths for autostart and URL schemes are worked out from
 * the shared environment at the moment of the call.
 */
#include "platform/linux/linux_platform.h"

#include "platform/linux/accessibility/atspi_accessibility_tree.h"
#include "platform/linux/audio/pulse_audio_host.h"
#include "platform/linux/audio/pulse_endpoint_volume.h"
#include "platform/linux/gtk/ayatana_tray.h"
#include "platform/linux/gtk/ayatana_tray_builder.h"
#include "platform/linux/gtk/gtk_desktop_shell.h"
#include "platform/linux/instance/unix_socket_single_instance.h"
#include "platform/linux/process/timer_thread.h"
#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_key_state.h"
#include "platform/linux/x11/x11_keyboard_source.h"
#include "platform/linux/x11/xtest_input_injector.h"
#include "platform/linux/xdg/desktop_entry.h"
#include "platform/linux/xdg/gio_url_opener.h"
#include "platform/linux/xdg/xdg_autostart.h"
#include "platform/linux/xdg/xdg_url_scheme_registration.h"
#include "platform/system_clock.h"

namespace vo {

// The known folders are built from the environment object made just before, so they work from the
// same ProcessEnvironment that environment() returns.
LinuxPlatform::LinuxPlatform()
    : environment_(std::make_shared<ProcessEnvironment>()),
      folders_(std::make_shared<XdgKnownFolders>(*environment_)),
      secrets_(std::make_shared<LibsecretStore>()) {}

std::filesystem::path LinuxPlatform::executable() const {
  auto path = own_executable_path();
  // When the own path cannot be determined the result is the bare program name, so callers must
  // not count on an absolute path.
  return path ? *path : std::filesystem::path("velmora-ondrel");
}

std::unique_ptr<SingleInstance> LinuxPlatform::single_instance(
    const std::filesystem::path& data_folder, std::function<void()> prepare_data_folder) {
  // The callback is only handed over here, not run; it is moved, so it is used up by this call.
  return std::make_unique<UnixSocketSingleInstance>(default_single_instance_folder(),
                                                    UnixSocketSingleInstance::kHandOverWait,
                                                    data_folder, std::move(prepare_data_folder));
}

std::shared_ptr<const Clock> LinuxPlatform::clock() {
  return std::make_shared<SystemClock>();
}

std::shared_ptr<Scheduler> LinuxPlatform::scheduler() {
  // Starts a new thread on each call, because TimerThread launches its worker in the constructor.
  // Dropping the last reference joins that thread.
  return std::make_shared<TimerThread>();
}

std::shared_ptr<AudioHost> LinuxPlatform::audio_host() {
  return make_pulse_audio_host();
}

std::shared_ptr<EndpointVolume> LinuxPlatform::endpoint_volume() {
  return make_pulse_endpoint_volume();
}

std::shared_ptr<LaunchAtLogin> LinuxPlatform::launch_at_login() {
  return std::make_shared<XdgAutostart>(xdg_autostart_folder(*environment_), executable());
}

std::shared_ptr<UrlSchemeRegistration> LinuxPlatform::url_schemes() {
  return std::make_shared<XdgUrlSchemeRegistration>(xdg_applications_folder(*environment_),
                                                    xdg_mimeapps_list(*environment_), executable());
}

Result<std::unique_ptr<DesktopShell>> LinuxPlatform::open_desktop(DesktopSpec spec) {
  auto shell = GtkDesktopShell::open(std::move(spec));
  if (!shell) return fail(shell.error());
  // The pointer is moved out and converted to the interface type, which passes ownership of the
  // shell to the caller.
  return std::unique_ptr<DesktopShell>(std::move(*shell));
}

std::shared_ptr<TrayBuilder> LinuxPlatform::tray_builder() {
  return std::make_shared<AyatanaTrayBuilder>(default_tray_icon_folder());
}

std::shared_ptr<AccessibilityTree> LinuxPlatform::accessibility_tree() {
  return AtspiAccessibilityTree::connect();
}

std::shared_ptr<Clipboard> LinuxPlatform::clipboard() {
  return std::make_shared<X11Clipboard>();
}

std::shared_ptr<UrlOpener> LinuxPlatform::url_opener() {
  return std::make_shared<GioUrlOpener>();
}

std::shared_ptr<InputInjector> LinuxPlatform::input_injector() {
  return std::make_shared<XTestInputInjector>();
}

Result<std::shared_ptr<const KeyState>> LinuxPlatform::key_state() {
  auto keys = X11KeyState::open();
  if (!keys) return fail(keys.error());
  // Converting to a pointer to const leaves callers able to read the key state only.
  return std::shared_ptr<const KeyState>(std::move(*keys));
}

Result<std::unique_ptr<KeyboardSource>> LinuxPlatform::keyboard_source() {
  auto source = X11KeyboardSource::open();
  if (!source) return fail(source.error());
  return std::unique_ptr<KeyboardSource>(std::move(*source));
}

}  // namespace vo
