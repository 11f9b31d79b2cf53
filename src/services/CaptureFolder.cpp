#include "services/CaptureFolder.h"

#include <filesystem>
#include <system_error>

namespace mirvane {

std::string captureFolder() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  const auto folder = temp / "mirvane";
  std::filesystem::create_directories(folder, ec);
  return folder.string();
}

void createParentDirectory(const std::string& path) {
  std::error_code ec;
  const auto parent = std::filesystem::absolute(path, ec).parent_path();
  if (!ec && !parent.empty()) std::filesystem::create_directories(parent, ec);
}

}  // namespace mirvane
