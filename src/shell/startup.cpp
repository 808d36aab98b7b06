#include "shell/startup.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "account/account_services.h"
#include "bridge/bridge_server.h"
#include "common/log.h"
#include "history/history_store.h"
#include "net/http_client.h"
#include "session/keys/chords.h"
#include "session/keys/keyboard_hook.h"
#include "session/pipeline/delivery.h"
#include "session/pipeline/pipeline_services.h"
#include "session/vocab_host.h"
#include "settings/data_dir.h"
#include "settings/settings_file.h"
#include "shell/commands/command_bodies.h"
#include "shell/commands/invoke_handler.h"
#include "shell/commands/production_backends.h"
#include "shell/embedded_page.h"
#include "shell/main_window.h"
#include "shell/production_backends.h"
#include "shell/second_instance.h"
#include "shell/setup.h"
#include "shell/startup_settings.h"
#include "shell/window_specs.h"
#include "speech/capture/mic_services.h"
#include "speech/feedback/feedback.h"
#include "speech/transcribe/openai_address.h"

namespace vo {

namespace {

constexpr std::uintmax_t kMaxTestScriptBytes = 1 << 20;

constexpr char kOtherDataFolderLine[] =
    "Velmora Ondrel runs already, on the data folder {}, not on this launch's {}; this launch "
    "went to it";

// The folder's path with its links resolved as far as it exists.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& folder) {
  std::error_code error;
  auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
  if (error) return std::nullopt;
  return path;
}

// Whether the paths surely name two folders; either may not exist.
bool different_folders(const std::filesystem::path& one, const std::filesystem::path& other) {
  const auto a = resolved(one);
  const auto b = resolved(other);
  return a && b && *a != *b;
}

// Every event also as a line on the standard output: "event NAME PAYLOAD" for all windows,
// "event-to LABEL NAME PAYLOAD" for one.
class TracedEvents : public EventSink {
 public:
  explicit TracedEvents(std::shared_ptr<EventSink> events) : events_(std::move(events)) {}

  void emit(std::string_view event, std::string payload_json) override {
    log_info("event {} {}", event, payload_json);
    events_->emit(event, std::move(payload_json));
  }

  void emit_to(std::string_view window_label, std::string_view event,
               std::string payload_json) override {
    log_info("event-to {} {} {}", window_label, event, payload_json);
    events_->emit_to(window_label, event, std::move(payload_json));
  }

 private:
  std::shared_ptr<EventSink> events_;
};

std::shared_ptr<EventSink> page_events(const Environment& environment,
                                       std::shared_ptr<EventSink> events) {
  if (environment.get(kTraceEventsVariable) != "1") return events;
  return std::make_shared<TracedEvents>(std::move(events));
}

// Launches handed over before setup has run wait here; from then on each goes straight to its
// route. Routing happens under the lock (the route only posts to the main thread), so launches
// keep their order.
class LaunchInbox {
 public:
  void deliver(SecondLaunch launch) {
    std::lock_guard guard(lock_);
    if (route_) {
      route_(std::move(launch));
    } else {
      waiting_.push_back(std::move(launch));
    }
  }

  void route_to(std::function<void(SecondLaunch)> route) {
    std::lock_guard guard(lock_);
    route_ = std::move(route);
    for (auto& launch : waiting_) route_(std::move(launch));
    waiting_.clear();
  }

 private:
  std::mutex lock_;
  std::function<void(SecondLaunch)> route_;
  std::vector<SecondLaunch> waiting_;
};

// The contexts the page's handlers reach; filled once the desktop is open, before its loop runs
// (the handlers are only ever called from the loop).
struct Contexts {
  std::optional<ShellContext> shell;
  std::optional<CommandContext> commands;
};

void configure_http(const Environment& environment) {
  auto settings = openai_client_settings(
      [&environment](std::string_view name) { return environment.get(name); });
  if (!settings) {
    log_error("Velmora Ondrel {}: {}", kOpenAiBaseUrlVariable, settings.error());
    // The requests go to OpenAI, as without the variable.
    settings = openai_client_settings([](std::string_view) { return std::nullopt; });
  }
  if (auto configured = configure_http_client(std::move(*settings)); !configured) {
    log_error("Velmora Ondrel HTTP client: {}", configured.error());
  }
}

std::string read_test_script(const Environment& environment) {
  const auto path = environment.get(kTestPageScriptVariable);
  if (!path || path->empty()) return {};
  std::error_code error;
  if (std::filesystem::file_size(*path, error) > kMaxTestScriptBytes || error) {
    log_error("Velmora Ondrel {}: cannot use {}", kTestPageScriptVariable, *path);
    return {};
  }
  std::ifstream in(*path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view entry_page_text() {
  auto entry = find_page_asset(embedded_page_files(), kPageEntryPath);
  return entry ? entry->bytes : std::string_view();
}

DesktopSpec desktop_spec(const std::shared_ptr<Contexts>& contexts,
                         const std::shared_ptr<LaunchAtLogin>& launch_at_login,
                         const Environment& environment) {
  DesktopSpec spec;
  spec.assets = [](std::string_view path) { return find_page_asset(embedded_page_files(), path); };
  spec.content_security_policy = page_content_security_policy(entry_page_text());
  spec.windows = app_window_specs();
  spec.handlers.on_command = [contexts](std::string_view, std::string command,
                                        std::string args_json, PageReply reply) {
    invoke_handler(*contexts->commands, command, args_json, std::move(reply));
  };
  spec.handlers.on_launch_at_login = [launch_at_login](bool enabled) {
    return enabled ? launch_at_login->enable() : launch_at_login->disable();
  };
  spec.handlers.on_window_event = [contexts](std::string_view label, WindowEvent event) {
    on_main_window_event(*contexts->shell, label, event);
  };
#ifdef NDEBUG
  spec.developer_tools = false;
#else
  spec.developer_tools = true;
#endif
  spec.test_script = read_test_script(environment);
  return spec;
}

// The keyboard's services: the key state the release checks read, and the source of the key
// events that the hook opens when the shortcuts are first registered.
void install_keyboard(Platform& platform) {
  if (auto keys = platform.key_state()) {
    install_key_state(std::move(*keys));
  } else {
    log_error("Velmora Ondrel key state: {}", keys.error());
  }
  // The platform object lives until the process ends.
  install_keyboard_source([platform = &platform] { return platform->keyboard_source(); });
}

}  // namespace

int run(Platform& platform, std::vector<std::string> args) {
  // The API key variables leave the process environment before any thread or child process
  // exists (the single-instance listener and the keyring start theirs before the settings
  // load); the load still reads them, and nothing the program starts inherits them.
  platform.withhold_environment_variables(kApiKeyVariables);
  // libcurl's global set-up must come before any other thread exists.
  if (auto initialised = init_http_library(); !initialised) {
    log_error("Velmora Ondrel HTTP library: {}", initialised.error());
  }
  const auto environment = platform.environment();
  configure_http(*environment);

  // Before anything else touches the settings, the keyring or the history, so that a second
  // launch hands over at once and changes nothing. The data folder is only located here (as the
  // settings will find it) for its instance lock, neither read nor made: only the launch that
  // becomes the instance moves the legacy folder to it and makes it.
  const auto folders = platform.known_folders();
  const auto data_folder = find_data_dir(*environment, *folders);
  if (!data_folder) {
    log_error("Velmora Ondrel: {}", data_folder.error());
    return 1;
  }
  auto inbox = std::make_shared<LaunchInbox>();
  auto instance = platform.single_instance(
      *data_folder, [environment, folders] { (void)data_dir(*environment, *folders); });
  std::error_code folder_error;
  SecondLaunch self{args, std::filesystem::current_path(folder_error)};
  auto role =
      instance->claim(self, [inbox](SecondLaunch launch) { inbox->deliver(std::move(launch)); });
  // Only a launch that found no running instance goes on; any other ends here, having changed
  // nothing: no settings read, no history opened, no window, no shortcut.
  if (!role) {
    log_error("Velmora Ondrel single instance: {}", role.error());
    return 1;
  }
  if (*role == SingleInstance::Role::HandedOver) {
    const auto theirs = instance->instance_data_folder();
    if (theirs && different_folders(*theirs, *data_folder)) {
      log_error(kOtherDataFolderLine, theirs->string(), data_folder->string());
    }
    return 0;
  }

  const auto secrets = platform.secret_store();
  auto settings_file = std::make_shared<SettingsFile>(*environment, *folders, *secrets);
  AppConfig config = load_config_at_start(*environment, *folders, *secrets);
  // The key is in the settings now; nothing later reads the variables.
  platform.forget_withheld_variables();
  // Resolved afresh at each use, as everything in the data folder is; the folder found above
  // stands in only for a resolution that could not find one, which the environment and the
  // account, unchanged since, rule out.
  auto current_data_dir = [settings_file, found = *data_folder] {
    return settings_file->data_dir().value_or(found);
  };
  auto store = HistoryStore::open(HistoryStore::Options{current_data_dir});
  if (!store) {
    log_error("Failed to open history DB: {}", store.error());
    return 1;
  }
  auto write_config = [settings_file](const AppConfig& record) {
    return settings_file->write_config(record);
  };

  const auto clock = platform.clock();
  const auto audio = platform.audio_host();
  set_mic_services(MicServices{audio, clock});
  set_feedback_services(FeedbackServices{audio, platform.endpoint_volume(), clock});

  auto state = std::make_shared<AppState>(std::move(config),
                                          std::shared_ptr<HistoryStore>(std::move(*store)), clock);
  const auto launch_at_login = platform.launch_at_login();
  auto contexts = std::make_shared<Contexts>();
  auto desktop = platform.open_desktop(desktop_spec(contexts, launch_at_login, *environment));
  if (!desktop) {
    log_error("error while building Velmora Ondrel: {}", desktop.error());
    return 1;
  }
  DesktopShell& shell = **desktop;
  const auto events = page_events(*environment, shell.events());
  const auto windows = shell.windows();
  ApplicationHandle app(state, AppServices{events, shell.main_thread(), shell.overlay(), clock,
                                           platform.scheduler()});

  const auto clipboard = platform.clipboard();
  set_delivery_services(DeliveryServices{clipboard, platform.input_injector(), clock});
  install_keyboard(platform);
  auto vocab_host =
      std::make_shared<AppVocabHost>(app, write_config, platform.accessibility_tree(), clipboard);
  set_pipeline_services(default_pipeline_services(app, vocab_host));
  set_bridge_services(BridgeServices{write_config, current_data_dir, {}});
  AccountServices account;
  account.secrets = secrets;
  account.browser = platform.url_opener();
  account.environment = environment;
  account.folders = folders;
  account.clock = clock;
  account.windows = windows;
  set_account_services(std::move(account));

  contexts->commands = CommandContext{app,
                                      windows,
                                      launch_at_login,
                                      write_config,
                                      vocab_host,
                                      production_command_backends(app),
                                      spawn_command_task};
  contexts->shell = ShellContext{app,
                                 windows,
                                 platform.tray_builder(),
                                 platform.url_schemes(),
                                 args,
                                 production_shell_backends(app, events, clock)};
  contexts->shell->backends.apply_launch_at_login = [contexts] {
    return apply_launch_at_login(*contexts->commands);
  };
  const int code = shell.run([contexts, windows, inbox, main_thread = shell.main_thread()] {
    if (auto set_up = setup_app(*contexts->shell); !set_up) {
      log_error("Failed to setup app: {}", set_up.error());
      windows->exit(1);
      return;
    }
    // Launches handed over while this instance was starting are acted on only now, after setup
    // has chosen the first window, so that their "show the main window" is not undone by it.
    inbox->route_to([main_thread, contexts](SecondLaunch launch) {
      main_thread->post([contexts, launch = std::move(launch)] {
        handle_second_instance(*contexts->shell, launch.args, launch.working_folder);
      });
    });
  });
  // Quit: the output volume goes back up if a recording had lowered it; the windows are closed
  // by now, and the tray goes with its last holder.
  restore_output_volume_on_quit();
  app.set_tray(nullptr);
  return code;
}

}  // namespace vo
