#include "platform/linux/process/process_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vo {

namespace {

// Every name withheld in the process, for the children's environment.
std::mutex& withheld_names_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& withheld_names() {
  // Never destroyed: a detached thread may start a child while the process ends.
  static auto* names = new std::vector<std::string>();
  return *names;
}

}  // namespace

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  {
    std::lock_guard guard(lock_);
    for (const auto& [withheld_name, value] : withheld_) {
      if (withheld_name == name) return value;
    }
  }
  // getenv is safe to call from several threads as long as nobody changes the environment,
  // which this program does only before its first thread.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> ProcessEnvironment::account_home() const {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  // An entry larger than the buffer asks for a larger one; 1 MiB is far past any real entry.
  constexpr std::size_t kMaxBuffer = 1 << 20;
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == EINTR) continue;
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    std::filesystem::path home(found->pw_dir);
    if (!home.is_absolute()) return std::nullopt;
    return home;
  }
}

void ProcessEnvironment::withhold(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const std::string variable(name);
    std::optional<std::string> value;
    if (const char* text = std::getenv(variable.c_str())) value = std::string(text);
    ::unsetenv(variable.c_str());
    {
      std::lock_guard guard(lock_);
      withheld_.emplace_back(variable, std::move(value));
    }
    std::lock_guard guard(withheld_names_lock());
    withheld_names().push_back(variable);
  }
}

void ProcessEnvironment::forget_withheld() {
  std::lock_guard guard(lock_);
  for (auto& [name, value] : withheld_) value.reset();
}

std::vector<std::string> child_environment() {
  std::vector<std::string> names;
  {
    std::lock_guard guard(withheld_names_lock());
    names = withheld_names();
  }
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, std::min(text.find('='), text.size()));
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    entries.emplace_back(text);
  }
  return entries;
}

std::vector<char*> environment_block(std::vector<std::string>& entries) {
  std::vector<char*> block;
  block.reserve(entries.size() + 1);
  for (std::string& entry : entries) block.push_back(entry.data());
  block.push_back(nullptr);
  return block;
}

}  // namespace vo
