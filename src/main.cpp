#include "common/log.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/process_environment.h"
#include "platform/linux/xdg_known_folders.h"
#include "settings/settings_file.h"

int main(int, char**) {
  vo::ProcessEnvironment environment;
  vo::XdgKnownFolders folders(environment);
  vo::LibsecretStore secrets;
  vo::SettingsFile settings_file(environment, folders, secrets);

  // The first step of start-up: creates config.json on the first run.
  const vo::AppConfig config = settings_file.load_config();
  (void)config;
  vo::log_info("Velmora Ondrel data folder: {}", settings_file.data_dir().string());
  return 0;
}
