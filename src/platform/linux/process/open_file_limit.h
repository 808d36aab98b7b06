#pragma once
// The program's open-file limit. Desktops often start programs with a soft limit of 1,024 open
// files, and the bridge alone may hold hundreds of local connections, so the program takes its
// hard limit; the programs it starts get back the soft limit it started with, since programs
// built on select() misbehave with descriptors past 1,024. WebKit starts its web and network
// processes itself, at times of its choosing (a view's first page, a crashed process replaced)
// and with no hook before their exec, so they keep the raised limit: they wait on descriptors
// with poll, not select, and pass many of them between each other.

#include <sys/resource.h>

#include <optional>

namespace vo {

// Raises this process's soft limit to the hard one and remembers the soft limit it had. Call
// before any thread exists.
void raise_open_file_limit();

// The soft limit a started program gets: the one this process started with, once it was raised;
// none while it was not.
std::optional<rlim_t> started_open_file_limit();

}  // namespace vo
