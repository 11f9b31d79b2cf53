#pragma once
// Where captures and movies go: the caller's outputPath, checked, or a fresh private file in the
// helper's capture folder ("mirvane" in the user's temporary directory, only the user may enter).
#include <optional>
#include <string>

#include "platform/ImageCodec.h"

namespace mirvane {

// A new empty file `{stem}{ext}` (or `{stem}_2{ext}`, … when the name is taken) in the capture
// folder, created exclusively, readable by the user alone; nothing when none can be created.
std::optional<std::string> newCaptureFile(const std::string& stem, const std::string& ext);
// Raises invalidParams for an outputPath that holds NUL or names a device, a FIFO, a socket or a
// symbolic link, before anything is written.
void requireUsableOutputPath(const std::string& path);
// Creates the caller's file at `path` (or checks the regular file there, leaving it as it is)
// before a recorder is told to replace it; the reason when it cannot, else "".
std::string prepareOutputFile(const std::string& path);
// Creates the parent directory of `path` with its parents, private to the user like the capture
// folder; failures are ignored, so that the write that follows reports them.
void createParentDirectory(const std::string& path);
// The message for an image that could not be loaded: `base`, then why when the file was refused
// before it was read.
std::string imageLoadFailure(const char* base, ImageLoad why);

}  // namespace mirvane
