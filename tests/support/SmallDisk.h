#pragma once
// A small tmpfs mounted on a fresh folder for one test, to fill a disk without filling the
// machine's; unmounted and removed with its owner. Mounting needs root: elsewhere `mounted()` is
// false and the test says it was skipped.
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mirvane::testing {

class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirvane-disk-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Takes the space left with a filler file, so that the next write of any size fails.
  void fill() const {
    std::ofstream filler(file(".filler"), std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {}
  }
  // The names in the disk's top folder besides the filler.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      if (entry.path().filename() != ".filler") out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace mirvane::testing
