/*
 * Declares the Linux implementation of the Platform interface. Three services are members, so
 * repeated calls to their getters share one instance, while the others are created on request in
 * the source file. Withholding and forgetting variables act on the shared environment object, so
 * the change is seen by whoever already holds the pointer from environment().
 */
#pragma once
// The program's platform on a Linux desktop: X11 through GTK 3 and WebKitGTK, PulseAudio,
// libsecret, AT-SPI, libayatana-appindicator and the freedesktop.org conventions for autostart
// and URL schemes.

#include <filesystem>
#include <memory>

#include "platform/linux/process/process_environment.h"
#include "platform/linux/secrets/libsecret_store.h"
#include "platform/linux/xdg/xdg_known_folders.h"
#include "platform/platform.h"

namespace vo {

class LinuxPlatform : public Platform {
 public:
  LinuxPlatform();

  // Handed out as const, so holders can read variables but only the platform can withhold them.
  std::shared_ptr<const Environment> environment() override { return environment_; }
  // Must run before any other thread exists, and so before scheduler(), which starts one.
  void withhold_environment_variables(std::span<const std::string_view> names) override {
    environment_->withhold(names);
  }
  // Afterwards the shared environment answers these variables as not set; children still do not
  // receive them, since the list of withheld names is kept.
  void forget_withheld_variables() override { environment_->forget_withheld(); }
  std::shared_ptr<const KnownFolders> known_folders() override { return folders_; }
  std::shared_ptr<SecretStore> secret_store() override { return secrets_; }

  std::unique_ptr<SingleInstance> single_instance(
      const std::filesystem::path& data_folder, std::function<void()> prepare_data_folder) override;
  std::shared_ptr<const Clock> clock() override;
  std::shared_ptr<Scheduler> scheduler() override;
  std::shared_ptr<AudioHost> audio_host() override;
  std::shared_ptr<EndpointVolume> endpoint_volume() override;
  std::shared_ptr<LaunchAtLogin> launch_at_login() override;
  std::shared_ptr<UrlSchemeRegistration> url_schemes() override;
  std::shared_ptr<UrlOpener> url_opener() override;
  Result<std::unique_ptr<DesktopShell>> open_desktop(DesktopSpec spec) override;
  std::shared_ptr<TrayBuilder> tray_builder() override;
  std::shared_ptr<AccessibilityTree> accessibility_tree() override;
  std::shared_ptr<Clipboard> clipboard() override;
  std::shared_ptr<InputInjector> input_injector() override;
  Result<std::shared_ptr<const KeyState>> key_state() override;
  Result<std::unique_ptr<KeyboardSource>> keyboard_source() override;

 private:
  // The program's absolute path, for the entries that start it again.
  std::filesystem::path executable() const;

  // Must stay declared before folders_: members are initialised in declaration order and the
  // constructor dereferences this pointer to build the folders.
  std::shared_ptr<ProcessEnvironment> environment_;
  std::shared_ptr<XdgKnownFolders> folders_;
  std::shared_ptr<LibsecretStore> secrets_;
};

}  // namespace vo
