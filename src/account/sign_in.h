#pragma once
// The body of the two deep-link tasks, on the calling thread: each link completed in turn, each
// failure toasted with its text.

#include <string>
#include <vector>

#include "session/application_handle.h"

namespace vo {

void complete_sign_in_links(const ApplicationHandle& app, const std::vector<std::string>& links);

}  // namespace vo
