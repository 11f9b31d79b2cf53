#pragma once
// Pixels of the screen: grabs of a rectangle or of one window, and the slower stand-alone grab
// that writes a file (the fallback when no image comes back in memory). Whether the process may
// read the screen at all is the Permissions facility's question.
#include <cstdint>
#include <string>

#include "platform/ImageCodec.h"

namespace mirvane {

// A rectangle in global screen points: origin at the top-left corner of the primary display, y down.
struct ScreenArea {
  int64_t left = 0;
  int64_t top = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// How a stand-alone grab went: whether it could be started at all (with the platform's reason
// when not) and, when it ran, its exit status (0 is success).
struct GrabToolRun {
  bool started = false;
  std::string launchError;
  int exitStatus = -1;
};

class ScreenImages {
 public:
  virtual ~ScreenImages() = default;
  // Everything visible in `area` at the displays' native pixel density, into `into` (its buffer is
  // reused). Parts of the area outside every display are transparent. False when no image can be made.
  virtual bool grabArea(const ScreenArea& area, Image& into) = 0;
  // The window's own pixels inside `frame` (its bounds as the window list reports them, so that the
  // picture and the box agree), without the windows that cover it where the server keeps windows
  // apart. False when no image of the window can be made: never a picture that is not the window.
  virtual bool grabWindow(int64_t handle, const ScreenArea& frame, Image& into) = 0;
  // Grabs `area` with the stand-alone mechanism and writes it as a PNG file at `path`.
  virtual GrabToolRun grabAreaToFile(const ScreenArea& area, const std::string& path) = 0;
};

}  // namespace mirvane
