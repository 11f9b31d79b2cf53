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

// Text as UTF-8: kept when valid, otherwise read as Latin-1 (what STRING properties hold).
std::string utf8OrLatin1(const std::string& raw);

xcb_get_property_cookie_t requestProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                          uint32_t maxLongs = 1024);
XcbPtr<xcb_get_property_reply_t> propertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie);

}  // namespace mirvane::linux_backend
