#pragma once
// What an owner of the CLIPBOARD selection answers other X clients: the list of targets, the time
// it took ownership, and its text as UTF-8, TEXT or Latin-1 STRING. The helper's pasteboard and
// the keeper that serves its text after it ends answer alike through this.
//
// Text larger than one chunk goes incrementally (INCR): the requestor gets the size first, then
// one chunk each time it deletes the property, then an empty chunk. No single request then comes
// near the server's request size, and every client that reads the clipboard can paste it.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::linux_backend {

struct ClipboardAtoms {
  Atom clipboard = 0, targets = 0, timestamp = 0, utf8 = 0, text = 0, plainUtf8 = 0, incr = 0;

  static ClipboardAtoms intern(Display* display);
};

class ClipboardOffer {
 public:
  Display* display = nullptr;
  ClipboardAtoms atoms;
  bool owned = false;  // the selection is ours: another client has not taken it since
  Time ownedSince = CurrentTime;
  std::optional<std::string> text;  // nothing: the selection is owned empty

  // Answers `request` with the offer, or refuses it (the selection is no longer ours, or the
  // request is from before the ownership, for another selection, or for a target the offer
  // cannot give). Large text starts an incremental transfer.
  void answer(const XSelectionRequestEvent& request);
  // Goes on with an incremental transfer whose requestor took the last chunk; true when `event`
  // belonged to one.
  bool takeEvent(const XEvent& event);
  // Drops transfers whose requestor stopped taking chunks. Milliseconds until the next one may
  // lapse, or -1 when none runs.
  int expireTransfers();

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    size_t sent;
    int64_t deadlineMs;
  };
  bool reply(const XSelectionRequestEvent& request, Atom property);
  void startTransfer(Window requestor, Atom property, Atom type, std::string data);

  std::vector<Transfer> transfers_;
};

// The server's time now, read through a zero-length append to `window` (which must select
// PropertyChangeMask) of the property `stamp`; CurrentTime when the server does not answer.
Time serverTime(Display* display, Window window, Atom stamp);

// Milliseconds of a steady clock.
int64_t steadyMs();

}  // namespace mirvane::linux_backend
