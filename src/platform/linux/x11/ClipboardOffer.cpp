#include "platform/linux/x11/ClipboardOffer.h"

#include <X11/Xatom.h>

#include <vector>

namespace mirvane::linux_backend {
namespace {

// Latin-1 text of `utf8`, or nothing when it holds a character outside Latin-1 (the STRING target).
std::optional<std::string> latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(char(c));
    } else if ((c == 0xc2 || c == 0xc3) && i + 1 < utf8.size()) {
      out.push_back(char(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

ClipboardAtoms ClipboardAtoms::intern(Display* display) {
  ClipboardAtoms atoms;
  atoms.clipboard = XInternAtom(display, "CLIPBOARD", False);
  atoms.targets = XInternAtom(display, "TARGETS", False);
  atoms.timestamp = XInternAtom(display, "TIMESTAMP", False);
  atoms.utf8 = XInternAtom(display, "UTF8_STRING", False);
  atoms.text = XInternAtom(display, "TEXT", False);
  atoms.plainUtf8 = XInternAtom(display, "text/plain;charset=utf-8", False);
  return atoms;
}

void ClipboardOffer::answer(const XSelectionRequestEvent& request) const {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Old clients name no property: the target then doubles as one.
  Atom property = request.property == None ? request.target : request.property;
  reply.property = None;

  bool ours = owned && request.selection == atoms.clipboard &&
              (request.time == CurrentTime || ownedSince == CurrentTime || request.time >= ownedSince);
  // Beyond the largest request the server takes, the text is refused rather than cut short.
  size_t maxBytes = size_t(XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display)
                                                             : XMaxRequestSize(display)) * 4 - 256;
  if (ours) {
    if (request.target == atoms.targets) {
      std::vector<Atom> targets = {atoms.targets, atoms.timestamp};
      if (text) targets.insert(targets.end(), {atoms.utf8, atoms.plainUtf8, atoms.text, XA_STRING});
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets.data()), int(targets.size()));
      reply.property = property;
    } else if (request.target == atoms.timestamp) {
      long stamp = long(ownedSince);
      XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&stamp), 1);
      reply.property = property;
    } else if (text && text->size() <= maxBytes &&
               (request.target == atoms.utf8 || request.target == atoms.plainUtf8 || request.target == atoms.text)) {
      Atom type = request.target == atoms.plainUtf8 ? atoms.plainUtf8 : atoms.utf8;
      XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text->data()), int(text->size()));
      reply.property = property;
    } else if (text && text->size() <= maxBytes && request.target == XA_STRING) {
      if (auto plain = latin1(*text)) {
        XChangeProperty(display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(plain->data()), int(plain->size()));
        reply.property = property;
      }
    }
  }
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
}

Time serverTime(Display* display, Window window, Atom stamp) {
  XChangeProperty(display, window, stamp, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
  struct Wanted {
    Window window;
    Atom stamp;
  } wanted{window, stamp};
  auto isOurStamp = [](Display*, XEvent* e, XPointer arg) -> Bool {
    auto* w = reinterpret_cast<Wanted*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == w->window && e->xproperty.atom == w->stamp;
  };
  XEvent event;
  XIfEvent(display, &event, isOurStamp, reinterpret_cast<XPointer>(&wanted));
  return event.xproperty.time;
}

}  // namespace mirvane::linux_backend
