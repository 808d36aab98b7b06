#pragma once
// Everything under a folder as one text, to compare before and after: each entry's path
// (relative to the folder), kind and permission bits, a file's bytes and a link's target, in
// path order. Two snapshots are equal exactly when nothing was made, removed, renamed or
// rewritten beneath the folder; the folder itself is listed first (or as missing).

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

namespace vo::test {

inline std::string folder_snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  auto describe = [](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::string("missing");
    std::ostringstream mode;
    mode << std::oct << (info.st_mode & 07777);
    std::string text = "mode " + mode.str() + " ";
    if (S_ISDIR(info.st_mode)) return text + "folder";
    if (S_ISLNK(info.st_mode)) {
      std::error_code error;
      return text + "link to " + fs::read_symlink(path, error).string();
    }
    std::ifstream in(path, std::ios::binary);
    return text + "file \"" +
           std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) + "\"";
  };
  std::map<std::string, std::string> entries;
  entries["."] = describe(root);
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    entries[it->path().lexically_relative(root).string()] = describe(it->path());
  }
  std::string snapshot;
  for (const auto& [path, what] : entries) snapshot += path + ": " + what + "\n";
  return snapshot;
}

}  // namespace vo::test
