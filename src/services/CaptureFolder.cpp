#include "services/CaptureFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/SafeFiles.h"
#include "rpc/HelperError.h"

namespace mirvane {
namespace {

constexpr char kOutputPathHoldsNul[] = "outputPath must not contain a NUL character";
constexpr char kOutputPathNotRegular[] =
    "outputPath names a device, FIFO, socket or symbolic link; pass the path of a regular file";
constexpr char kNotRegularFile[] = ": imagePath is not a regular file (devices, FIFOs and folders are not read)";
constexpr char kTooLarge[] = ": the file is larger than 128 MB, the most an image file may hold";
static_assert(kMaxReadFileBytes == int64_t{128} << 20, "the message above names the limit");

}  // namespace

std::optional<std::string> newCaptureFile(const std::string& stem, const std::string& ext) {
  const auto folder = privateFolder();
  if (!folder) return std::nullopt;
  return createFreshFile(*folder, stem, ext);
}

void requireUsableOutputPath(const std::string& path) {
  switch (checkOutputPath(path)) {
    case OutputPathProblem::none: return;
    case OutputPathProblem::holdsNul: throw HelperError::invalidParams(kOutputPathHoldsNul);
    case OutputPathProblem::notRegular: throw HelperError::invalidParams(kOutputPathNotRegular);
  }
}

std::string prepareOutputFile(const std::string& path) {
  if (openOutputFile(path, false)) return "";
  return "cannot write " + path + ": " + std::strerror(errno);
}

void createParentDirectory(const std::string& path) {
  std::error_code ec;
  const auto parent = std::filesystem::absolute(path, ec).parent_path();
  if (!ec && !parent.empty()) createPrivateFolders(parent.string());
}

std::string imageLoadFailure(const char* base, ImageLoad why) {
  switch (why) {
    case ImageLoad::notRegularFile: return base + std::string(kNotRegularFile);
    case ImageLoad::tooLarge: return base + std::string(kTooLarge);
    case ImageLoad::decoded:
    case ImageLoad::notAnImage: break;
  }
  return base;
}

}  // namespace mirvane
