#pragma once
// Files the helper writes and reads, opened so that a neighbour on the same machine can neither
// redirect a write with a planted link nor make a read stall or swallow a stream: the helper's
// own files go to a folder only its user can enter, are created exclusively and are readable by
// that user alone; files named by callers must be regular files.
#include <cstdint>
#include <optional>
#include <string>

namespace mirvane {

// An open descriptor, closed with its owner.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder for captures and movies: "mirvane" in the temporary directory when it is a real
// directory (not a link) of this user that nobody else may write into, made private (0700) if
// needed; otherwise a fresh private folder "mirvane-XXXXXX" beside it, kept for the process.
// Created when missing. Nothing when no private folder can be had.
std::optional<std::string> privateFolder();

// Creates `{folder}/{stem}{ext}`, or on a clash `{stem}_2{ext}`, `{stem}_3{ext}`, …, exclusively
// and without following links, mode 0600, and answers the path taken. Two helpers sharing the
// folder thus never write into each other's files. Nothing when no file can be created.
std::optional<std::string> createFreshFile(const std::string& folder, const std::string& stem,
                                           const std::string& ext);

// Why a caller's path cannot be used for output.
enum class OutputPathProblem { none, holdsNul, notRegular };
// Checks a caller's output path before anything is done: NUL inside it, or an existing entry
// there that is a device, a FIFO, a socket or a symbolic link.
OutputPathProblem checkOutputPath(const std::string& path);

// Opens `path` for writing: created 0600 when missing, a link in its last component refused, the
// open never blocking on a FIFO, and (when `empty`) emptied only once it is known to be a regular
// file. Nothing (errno set) when it cannot be opened or is not a regular file.
FileHandle openOutputFile(const std::string& path, bool empty = true);

// Creates the folder `folder` and its missing parents, each made private (0700) whatever the umask;
// folders already there are left as they are. False when it is not there afterwards.
bool createPrivateFolders(const std::string& folder);

enum class FileWrite { written, cannotCreate, cannotWrite };
// Writes `bytes` to `path` whole or not at all: into a new private file beside it, renamed over
// `path` once complete, so that a failed write (a full disk) leaves the file that was there as it
// was and nothing partial behind. The new file keeps the permission bits of the regular file it
// replaces (0600 when there was none). A path naming anything but a regular file is refused
// (cannotCreate), as is one holding NUL.
FileWrite replaceFileWith(const std::string& path, const uint8_t* bytes, size_t size);

// Files read on a caller's behalf are refused above this size before any byte is read.
constexpr int64_t kMaxReadFileBytes = int64_t{128} << 20;

enum class InputOpen { opened, missing, notRegular, tooLarge };
struct InputFile {
  InputOpen status = InputOpen::missing;
  FileHandle file;
  int64_t size = 0;
};
// Opens `path` for reading when it is a regular file no larger than kMaxReadFileBytes; the open
// never blocks (a FIFO) and the type is checked on the opened file itself.
InputFile openInputFile(const std::string& path);

}  // namespace mirvane
