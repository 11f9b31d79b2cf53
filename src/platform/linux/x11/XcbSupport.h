#pragma once
// XCB on the helper's one X connection: requests are sent together and their replies collected
// afterwards, so a listing of many windows costs a few round trips instead of several per window.
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
// A reply (or error) that XCB allocated; freed when it goes.
template <class T>
using XcbPtr = std::unique_ptr<T, XcbFree>;

// The XCB side of the connection, or nullptr when there is no display.
xcb_connection_t* xcbOf(X11Connection& x11);

// Property values, decoded from a get_property reply (null or of another format: empty).
std::vector<uint32_t> cardinals(const xcb_get_property_reply_t* reply);
std::optional<uint32_t> firstCardinal(const xcb_get_property_reply_t* reply);
std::string bytes(const xcb_get_property_reply_t* reply);

// A text property as UTF-8: valid UTF-8 is kept; otherwise a STRING property is read as the Latin-1
// that ICCCM says it holds, and any other (UTF8_STRING above all) gets U+FFFD for its bad bytes.
std::string propertyText(const std::string& raw, xcb_atom_t type);
// A byte property whole: `first` is the reply of requestProperty, and what it left over is asked
// for in one more request.
std::string wholeBytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                       const xcb_get_property_reply_t* first);

xcb_get_property_cookie_t requestProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                          uint32_t maxLongs = 1024);
XcbPtr<xcb_get_property_reply_t> propertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie);

}  // namespace mirvane::linux_backend
