#pragma once
// A fresh directory for one test, also made the process's temporary directory (TMPDIR) while it
// lives, so that default capture and movie paths land inside it. Removed with its contents.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace mirvane::testing {

class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirvane-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    if (const char* old = getenv("TMPDIR")) oldTmp_ = old;
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~ScopedTempDir() {
    if (oldTmp_.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", oldTmp_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string oldTmp_;
};

}  // namespace mirvane::testing
