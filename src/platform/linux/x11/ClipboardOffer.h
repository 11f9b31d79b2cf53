#pragma once
// What an owner of the CLIPBOARD selection answers other X clients: the list of targets, the time
// it took ownership, and its text as UTF-8, TEXT or Latin-1 STRING. The helper's pasteboard and
// the keeper that serves its text after it ends answer alike through this.
#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace mirvane::linux_backend {

struct ClipboardAtoms {
  Atom clipboard = 0, targets = 0, timestamp = 0, utf8 = 0, text = 0, plainUtf8 = 0;

  static ClipboardAtoms intern(Display* display);
};

struct ClipboardOffer {
  Display* display = nullptr;
  ClipboardAtoms atoms;
  bool owned = false;  // the selection is ours: another client has not taken it since
  Time ownedSince = CurrentTime;
  std::optional<std::string> text;  // nothing: the selection is owned empty

  // Answers `request` with the offer, or refuses it (the selection is no longer ours, or the
  // request is from before the ownership, for another selection, or for a target or size the
  // offer cannot give).
  void answer(const XSelectionRequestEvent& request) const;
};

// The server's time now, read through a zero-length append to `window` (which must select
// PropertyChangeMask) of the property `stamp`.
Time serverTime(Display* display, Window window, Atom stamp);

}  // namespace mirvane::linux_backend
