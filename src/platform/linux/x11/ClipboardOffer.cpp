#include "platform/linux/x11/ClipboardOffer.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

namespace mirvane::linux_backend {
namespace {

// The most text one property carries; larger text goes incrementally, in chunks of this size.
constexpr size_t kChunkBytes = 256 * 1024;
// A requestor that takes no chunk for this long has gone away or given up: its transfer is dropped.
constexpr int64_t kTransferStallMs = 10000;
// How long taking ownership waits for the server to tell its time.
constexpr int64_t kServerTimeWaitMs = 2000;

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

// The bytes one property may carry on this server, never above a chunk.
size_t chunkLimit(Display* display) {
  long units = XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display) : XMaxRequestSize(display);
  return std::min(kChunkBytes, size_t(units) * 4 - 256);
}

}  // namespace

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ClipboardAtoms ClipboardAtoms::intern(Display* display) {
  ClipboardAtoms atoms;
  atoms.clipboard = XInternAtom(display, "CLIPBOARD", False);
  atoms.targets = XInternAtom(display, "TARGETS", False);
  atoms.timestamp = XInternAtom(display, "TIMESTAMP", False);
  atoms.utf8 = XInternAtom(display, "UTF8_STRING", False);
  atoms.text = XInternAtom(display, "TEXT", False);
  atoms.plainUtf8 = XInternAtom(display, "text/plain;charset=utf-8", False);
  atoms.incr = XInternAtom(display, "INCR", False);
  return atoms;
}

void ClipboardOffer::answer(const XSelectionRequestEvent& request) {
  XSelectionEvent notify{};
  notify.type = SelectionNotify;
  notify.display = request.display;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.time = request.time;
  // Old clients name no property: the target then doubles as one.
  Atom property = request.property == None ? request.target : request.property;
  bool ours = owned && request.selection == atoms.clipboard &&
              (request.time == CurrentTime || ownedSince == CurrentTime || request.time >= ownedSince);
  notify.property = ours && reply(request, property) ? property : None;
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
  XFlush(display);
}

bool ClipboardOffer::reply(const XSelectionRequestEvent& request, Atom property) {
  if (request.target == atoms.targets) {
    std::vector<Atom> targets = {atoms.targets, atoms.timestamp};
    if (text) targets.insert(targets.end(), {atoms.utf8, atoms.plainUtf8, atoms.text, XA_STRING});
    XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets.data()), int(targets.size()));
    return true;
  }
  if (request.target == atoms.timestamp) {
    long stamp = long(ownedSince);
    XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&stamp), 1);
    return true;
  }
  if (!text) return false;
  Atom type;
  std::string data;
  if (request.target == atoms.utf8 || request.target == atoms.plainUtf8 || request.target == atoms.text) {
    type = request.target == atoms.plainUtf8 ? atoms.plainUtf8 : atoms.utf8;
    data = *text;
  } else if (request.target == XA_STRING) {
    auto plain = latin1(*text);
    if (!plain) return false;
    type = XA_STRING;
    data = std::move(*plain);
  } else {
    return false;
  }
  if (data.size() > chunkLimit(display)) {
    startTransfer(request.requestor, property, type, std::move(data));
  } else {
    XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
  }
  return true;
}

void ClipboardOffer::startTransfer(Window requestor, Atom property, Atom type, std::string data) {
  // The requestor's deletions of the property ask for the next chunk.
  XSelectInput(display, requestor, PropertyChangeMask);
  long size = long(std::min<size_t>(data.size(), 0x7fffffff));  // a lower bound, as the convention allows
  XChangeProperty(display, requestor, property, atoms.incr, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  transfers_.push_back(Transfer{requestor, property, type, std::make_shared<const std::string>(std::move(data)), 0,
                                steadyMs() + kTransferStallMs});
}

bool ClipboardOffer::takeEvent(const XEvent& event) {
  if (event.type != PropertyNotify || event.xproperty.state != PropertyDelete) return false;
  auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == event.xproperty.window && t.property == event.xproperty.atom;
  });
  if (it == transfers_.end()) return false;
  const size_t n = std::min(chunkLimit(display), it->data->size() - it->sent);
  XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(it->data->data() + it->sent), int(n));
  if (n == 0) {  // the empty chunk that ends the transfer has gone out
    XSelectInput(display, it->requestor, NoEventMask);
    transfers_.erase(it);
  } else {
    it->sent += n;
    it->deadlineMs = steadyMs() + kTransferStallMs;
  }
  XFlush(display);
  return true;
}

int ClipboardOffer::expireTransfers() {
  const int64_t now = steadyMs();
  std::erase_if(transfers_, [&](const Transfer& t) {
    if (t.deadlineMs > now) return false;
    XSelectInput(display, t.requestor, NoEventMask);
    return true;
  });
  if (transfers_.empty()) return -1;
  int64_t next = std::min_element(transfers_.begin(), transfers_.end(), [](const Transfer& a, const Transfer& b) {
                   return a.deadlineMs < b.deadlineMs;
                 })->deadlineMs;
  return int(std::max<int64_t>(0, next - now));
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
  // Waited for with a bound, not XIfEvent: a server that went away would keep that waiting forever.
  const int64_t deadline = steadyMs() + kServerTimeWaitMs;
  for (;;) {
    XEvent event;
    if (XCheckIfEvent(display, &event, isOurStamp, reinterpret_cast<XPointer>(&wanted))) return event.xproperty.time;
    const int64_t left = deadline - steadyMs();
    if (left <= 0) return CurrentTime;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (poll(&fd, 1, int(left)) > 0 && (fd.revents & (POLLHUP | POLLERR))) return CurrentTime;
  }
}

}  // namespace mirvane::linux_backend
