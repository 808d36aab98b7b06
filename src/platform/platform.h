#pragma once
// Every platform service the program runs on, made by one object that start-up is given, so the
// start-up sequence itself never names a platform. Services that need the desktop (a display and
// its toolkit) can only be made once `open_desktop` succeeded; the rest may be made at any time.
// Start-up calls these on the main thread, each once.

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.h"
#include "platform/accessibility_tree.h"
#include "platform/audio_host.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/desktop_shell.h"
#include "platform/endpoint_volume.h"
#include "platform/environment.h"
#include "platform/input_injector.h"
#include "platform/key_state.h"
#include "platform/keyboard_source.h"
#include "platform/known_folders.h"
#include "platform/launch_at_login.h"
#include "platform/scheduler.h"
#include "platform/secret_store.h"
#include "platform/single_instance.h"
#include "platform/tray_menu.h"
#include "platform/url_opener.h"
#include "platform/url_scheme_registration.h"

namespace vo {

class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::shared_ptr<const Environment> environment() = 0;
  // Takes the variables out of the process environment, so that no thread or child process
  // started from now on inherits them; `environment()` keeps answering them as they were until
  // `forget_withheld_variables`. Call first, before any thread exists.
  virtual void withhold_environment_variables(std::span<const std::string_view> names) = 0;
  // `environment()` answers the withheld variables as not set from now on.
  virtual void forget_withheld_variables() = 0;
  virtual std::shared_ptr<const KnownFolders> known_folders() = 0;
  virtual std::shared_ptr<SecretStore> secret_store() = 0;

  // The instance for a program that keeps its data in `data_folder`: one per runtime folder,
  // and one per data folder whatever the runtime folder. A launch that hands over makes and
  // changes nothing in the data folder; `prepare_data_folder` runs only in a launch about to
  // become the instance, before it makes anything there.
  virtual std::unique_ptr<SingleInstance> single_instance(
      const std::filesystem::path& data_folder, std::function<void()> prepare_data_folder) = 0;
  virtual std::shared_ptr<const Clock> clock() = 0;
  virtual std::shared_ptr<Scheduler> scheduler() = 0;
  virtual std::shared_ptr<AudioHost> audio_host() = 0;
  virtual std::shared_ptr<EndpointVolume> endpoint_volume() = 0;
  virtual std::shared_ptr<LaunchAtLogin> launch_at_login() = 0;
  virtual std::shared_ptr<UrlSchemeRegistration> url_schemes() = 0;
  virtual std::shared_ptr<UrlOpener> url_opener() = 0;

  // Opens the display and the page's windows on the calling thread (the main thread).
  virtual Result<std::unique_ptr<DesktopShell>> open_desktop(DesktopSpec spec) = 0;

  // After open_desktop.
  virtual std::shared_ptr<TrayBuilder> tray_builder() = 0;
  // Null when the desktop has no accessibility bus.
  virtual std::shared_ptr<AccessibilityTree> accessibility_tree() = 0;
  virtual std::shared_ptr<Clipboard> clipboard() = 0;
  virtual std::shared_ptr<InputInjector> input_injector() = 0;
  virtual Result<std::shared_ptr<const KeyState>> key_state() = 0;
  virtual Result<std::unique_ptr<KeyboardSource>> keyboard_source() = 0;
};

}  // namespace vo
