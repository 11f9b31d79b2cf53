#pragma once
// The helper's link to the desktop it drives. It connects on first use, and again (once per
// request at most) after the desktop went away or was not there.
namespace mirvane {

class DisplayLink {
 public:
  virtual ~DisplayLink() = default;
  // A request starts: a link without a display may try to connect again.
  virtual void beginRequest() = 0;
  // True when the request used the display and the connection broke meanwhile: whatever the
  // request saw or did is unknown.
  virtual bool lostDuringRequest() = 0;
};

}  // namespace mirvane
