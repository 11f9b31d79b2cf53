#pragma once
// The folders where applications are installed, and the entries they hold. Reads only: it never
// launches anything (see Launcher).
#include <optional>
#include <string>
#include <vector>

namespace mirvane {

// One direct entry of an application folder.
struct AppFolderEntry {
  std::string path;       // the entry's full path
  std::string extension;  // its path extension as the platform names it; "app" marks an application bundle
  std::string name;       // the bundle's name: the last path component without its extension
};

class AppFolders {
 public:
  virtual ~AppFolders() = default;
  // The application folders of the user's local domain, then those of the system domain, in the
  // platform's order. A folder may be listed that does not exist.
  virtual std::vector<std::string> applicationFolders() = 0;
  // The folder's direct entries (not recursive) in the order the platform lists them, or nothing
  // when the folder cannot be read.
  virtual std::optional<std::vector<AppFolderEntry>> contents(const std::string& folder) = 0;
};

}  // namespace mirvane
