#pragma once
// A small file system of the test's own (a tmpfs mounted on a fresh folder), which the test can
// fill to its last byte: every write into it then fails as on a full disk, with "No space left
// on device". Mounting needs root, as CI runs; elsewhere `mounted()` is false and the test skips.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vo::test {

class FullFileSystem {
 public:
  explicit FullFileSystem(std::size_t bytes = 2 * 1024 * 1024) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.c_str()) == 0;
    if (!mounted_) error_ = errno;
  }
  ~FullFileSystem() {
    // Lazily: a program the test started may still hold a file open in it.
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // Why it could not be mounted (an errno value); 0 when it was.
  int error() const { return error_; }
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const {
    return folder_ / name;
  }

  // Writes a filler file until the file system refuses more; true once nothing more fits.
  bool fill() const {
    std::ofstream filler(folder_ / "filler", std::ios::binary | std::ios::app);
    const std::vector<char> block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      if (!filler.flush()) break;
    }
    // The last bytes, one at a time, so that not even a part of a block is left.
    filler.clear();
    while (filler.put('x') && filler.flush()) {
    }
    return !std::ofstream(folder_ / "probe", std::ios::binary).write("x", 1).flush();
  }

 private:
  TempDir folder_;
  bool mounted_ = false;
  int error_ = 0;
};

}  // namespace vo::test

// Skips the test (fails it under CI as root, where the mount must work) without a file system of
// its own.
#define VO_REQUIRE_FULL_FILE_SYSTEM(fs)                                                      \
  do {                                                                                       \
    if (!(fs).mounted()) {                                                                   \
      if (::getuid() == 0) FAIL() << "a tmpfs could not be mounted: errno " << (fs).error(); \
      GTEST_SKIP() << "needs root, to mount a small file system that can be filled";         \
    }                                                                                        \
  } while (false)
