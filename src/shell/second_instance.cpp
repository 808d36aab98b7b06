/*
 * Brings the window and the pill up for a later launch, then starts a sign-in only if its
 * arguments hold a deep link; a plain launch stops before that. Setup applies the same filter to
 * this process's own arguments.
 */
#include "shell/second_instance.h"

#include "session/status/status_pill.h"
#include "shell/main_window.h"
#include "shell/shell_texts.h"

namespace vo {

std::vector<std::string> filter_deep_link_args(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    if (std::string_view(arg).starts_with(kDeepLinkPrefix)) links.push_back(arg);
  }
  return links;
}

void handle_second_instance(const ShellContext& context, const std::vector<std::string>& args,
                            const std::filesystem::path&) {
  show_main_window(context);
  show_status_pill(context.app);
  auto links = filter_deep_link_args(args);
  if (links.empty()) return;
  context.backends.complete_sign_in_from_second_instance(std::move(links));
}

}  // namespace vo
