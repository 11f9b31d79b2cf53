#include "base/SafeFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace mirvane {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
// The new file a replacement is written to, beside its target: hidden, and unique per write.
constexpr char kReplacementPattern[] = ".mirvane-write-XXXXXX";

std::string temporaryDirectory() {
  std::error_code ec;
  std::string temp = std::filesystem::temp_directory_path(ec).string();
  if (ec || temp.empty()) temp = "/tmp";
  while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
  return temp;
}

// Whether `folder` is a directory of ours (not a link) that nobody else may enter, tightening a
// folder of ours that others could read but not write. The checks are made on the opened folder,
// so a swap after the lstat is caught.
bool usablePrivateFolder(const std::string& folder) {
  struct stat seen;
  if (lstat(folder.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != geteuid()) return false;
  // Others could have planted names in a folder they could write into: not ours to trust.
  if (seen.st_mode & (S_IWGRP | S_IWOTH)) return false;
  FileHandle dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened;
  if (!dir || fstat(dir.get(), &opened) != 0 || opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev)
    return false;
  if ((opened.st_mode & 0777) != kPrivateFolderMode && fchmod(dir.get(), kPrivateFolderMode) != 0) return false;
  return true;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> privateFolder() {
  static std::mutex mutex;
  static std::string fresh;  // the folder made for this process when the usual one cannot be trusted
  std::lock_guard lock(mutex);
  const std::string temp = temporaryDirectory();
  const std::string usual = temp + "/mirvane";
  if (mkdir(usual.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    std::error_code ec;  // parents may be missing when TMPDIR names a folder yet to be made
    std::filesystem::create_directories(temp, ec);
    mkdir(usual.c_str(), kPrivateFolderMode);
  }
  if (usablePrivateFolder(usual)) return usual;
  if (!fresh.empty() && usablePrivateFolder(fresh)) return fresh;
  std::string pattern = usual + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return std::nullopt;
  fresh = pattern;
  return fresh;
}

std::optional<std::string> createFreshFile(const std::string& folder, const std::string& stem,
                                           const std::string& ext) {
  for (int n = 1; n < 1'000'000; ++n) {
    std::string path = folder + "/" + stem + (n == 1 ? "" : "_" + std::to_string(n)) + ext;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

OutputPathProblem checkOutputPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return OutputPathProblem::holdsNul;
  struct stat st;
  // A folder is left to the open, which fails on it like on any path that cannot be created.
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return OutputPathProblem::notRegular;
  return OutputPathProblem::none;
}

FileHandle openOutputFile(const std::string& path, bool empty) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return {};
  }
  FileHandle file(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                       kPrivateFileMode));
  if (!file) return {};
  struct stat st;
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return {};
  }
  // Writes to a regular file never block; the descriptor goes back to ordinary writes.
  fcntl(file.get(), F_SETFL, 0);
  if (empty && ftruncate(file.get(), 0) != 0) return {};
  return file;
}

bool createPrivateFolders(const std::string& folder) {
  if (folder.empty() || folder.find('\0') != std::string::npos) return false;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) createPrivateFolders(folder.substr(0, slash));
  // The umask can only take bits away from 0700.
  return mkdir(folder.c_str(), kPrivateFolderMode) == 0 || (errno == EEXIST && stat(folder.c_str(), &st) == 0 &&
                                                             S_ISDIR(st.st_mode));
}

FileWrite replaceFileWith(const std::string& path, const uint8_t* bytes, size_t size) {
  if (path.empty() || path.find('\0') != std::string::npos) return FileWrite::cannotCreate;
  mode_t mode = kPrivateFileMode;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return FileWrite::cannotCreate;
    mode = st.st_mode & 0777;
  }
  const size_t slash = path.find_last_of('/');
  std::string temporary =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kReplacementPattern;
  FileHandle file(mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) return FileWrite::cannotCreate;
  bool complete = mode == kPrivateFileMode || fchmod(file.get(), mode) == 0;
  while (complete && size > 0) {
    const ssize_t n = write(file.get(), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = false;
      break;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  // Some file systems report a full disk only when the file is closed.
  complete = close(file.release()) == 0 && complete;
  complete = complete && rename(temporary.c_str(), path.c_str()) == 0;
  if (!complete) unlink(temporary.c_str());
  return complete ? FileWrite::written : FileWrite::cannotWrite;
}

InputFile openInputFile(const std::string& path) {
  InputFile in;
  if (path.find('\0') != std::string::npos) return in;
  FileHandle file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!file || fstat(file.get(), &st) != 0) return in;
  if (!S_ISREG(st.st_mode)) {
    in.status = InputOpen::notRegular;
  } else if (st.st_size > kMaxReadFileBytes) {
    in.status = InputOpen::tooLarge;
  } else {
    in.status = InputOpen::opened;
    in.size = st.st_size;
    in.file = std::move(file);
  }
  return in;
}

}  // namespace mirvane
