#include "platform/linux/x11/XcbSupport.h"

#include <X11/Xlib-xcb.h>

#include <cstring>

#include "base/Text.h"

namespace mirvane::linux_backend {

xcb_connection_t* xcbOf(X11Connection& x11) {
  Display* display = x11.display();
  if (!display) return nullptr;
  xcb_connection_t* c = XGetXCBConnection(display);
  return (c && !xcb_connection_has_error(c)) ? c : nullptr;
}

std::vector<uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32) return {};
  auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
  int count = xcb_get_property_value_length(reply) / 4;
  return std::vector<uint32_t>(values, values + count);
}

std::optional<uint32_t> firstCardinal(const xcb_get_property_reply_t* reply) {
  auto values = cardinals(reply);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::string bytes(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<size_t>(xcb_get_property_value_length(reply)));
}

std::string propertyText(const std::string& raw, xcb_atom_t type) {
  if (text::isValidUtf8(raw)) return raw;
  if (type != XCB_ATOM_STRING) return text::replaceInvalidUtf8(raw);
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char ch : raw) {
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

std::string wholeBytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                       const xcb_get_property_reply_t* first) {
  std::string value = bytes(first);
  if (!first || first->format != 8 || first->bytes_after == 0) return value;
  // A reply cut short holds a whole number of 32-bit units: the rest starts right after them.
  uint32_t offset = static_cast<uint32_t>(value.size() / 4);
  uint32_t longs = (first->bytes_after + 3) / 4;
  auto rest = propertyReply(c, xcb_get_property_unchecked(c, 0, window, property, first->type, offset, longs));
  return value + bytes(rest.get());
}

xcb_get_property_cookie_t requestProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                          uint32_t maxLongs) {
  return xcb_get_property_unchecked(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxLongs);
}

XcbPtr<xcb_get_property_reply_t> propertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
  std::free(error);
  if (reply && reply->type == XCB_ATOM_NONE) reply.reset();
  return reply;
}

}  // namespace mirvane::linux_backend
