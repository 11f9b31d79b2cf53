// Keeps the helper's clipboard text after the helper ends: an X selection, like a Wayland
// data-control source, lives only as long as its owner, and text put on a clipboard is expected to
// outlive the program that put it there. Reads the text from standard input, offers it as the
// clipboard of the desktop its environment names (the Wayland compositor when WAYLAND_DISPLAY is
// set, else the X display), writes one byte to standard output once it does, and serves the text
// until another client takes the clipboard or the display closes.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/wayland/WaylandSelectionSource.h"
#include "platform/linux/x11/ClipboardOffer.h"

using mirvane::linux_backend::ClipboardAtoms;
using mirvane::linux_backend::ClipboardOffer;

namespace {

std::string readAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}


// Reports that the text is offered (or that it cannot be): the helper waits for this before its
// own offer goes.
void reportReady() {
  (void)!write(STDOUT_FILENO, "1", 1);
  close(STDOUT_FILENO);
}

int keepOnWayland(std::string text) {
  // The text goes to each reader over a pipe of its own; a reader that closes it early must not
  // end the keeper.
  signal(SIGPIPE, SIG_IGN);
  mirvane::linux_backend::WaylandSelectionSource source(std::move(text));
  const bool offered = source.offer();
  reportReady();
  if (offered) source.serve();
  return 0;
}

int keepOnX(std::string text) {
  XSetIOErrorHandler([](Display*) -> int { _exit(0); });  // the display is gone, and the text with it
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);

  ClipboardOffer offer;
  offer.display = display;
  offer.atoms = ClipboardAtoms::intern(display);
  offer.ownedSince = mirvane::linux_backend::serverTime(display, window, offer.atoms.timestamp);
  XSetSelectionOwner(display, offer.atoms.clipboard, window, offer.ownedSince);
  offer.owned = XGetSelectionOwner(display, offer.atoms.clipboard) == window;
  offer.text = std::move(text);
  reportReady();

  // Serves until another client owns the clipboard and the last incremental transfer is done.
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) offer.answer(event.xselectionrequest);
      if (event.type == SelectionClear && event.xselectionclear.selection == offer.atoms.clipboard) offer.owned = false;
      offer.takeEvent(event);
    }
    const int wait = offer.expireTransfers();
    if (!offer.owned && wait < 0) break;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, wait);
  }
  XCloseDisplay(display);
  return 0;
}

int keepClipboard() {
  // Only the three standard streams are ours; nothing else the starter had stays open.
  close_range(3, ~0U, 0);
  std::string text = readAll(STDIN_FILENO);
  if (text.empty()) return 0;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland ? keepOnWayland(std::move(text)) : keepOnX(std::move(text));
}

}  // namespace

int main() {
  try {
    return keepClipboard();
  } catch (...) {
    return 1;  // out of memory for the text: nothing is served, and the keeper ends quietly
  }
}
