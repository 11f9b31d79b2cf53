#include "platform/linux/wayland/WaylandEventPoster.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cmath>

#include "base/Text.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace mirvane::linux_backend {
namespace {

constexpr uint32_t kKeymapFormatXkbV1 = 1;  // wl_keyboard's keymap format
constexpr uint32_t kAxisVertical = 0, kAxisSourceWheel = 0;
constexpr double kLineStep = 15;  // what one wheel notch scrolls, in the compositor's axis units
constexpr auto kNewKeyboardSettle = std::chrono::milliseconds(150);

// The XKB modifiers of an event's flags.
uint32_t modifiersOf(uint64_t flags) {
  uint32_t mask = 0;
  if (flags & (eventflags::kCommand | eventflags::kControl)) mask |= xkbmods::kControl;
  if (flags & eventflags::kOption) mask |= xkbmods::kMod1;
  if (flags & eventflags::kShift) mask |= xkbmods::kShift;
  return mask;
}

// Chords whose Linux counterpart differs from the macOS one: history back and forward are
// Alt with the arrows.
struct ChordTranslation {
  uint16_t code;
  uint64_t flags;
  uint16_t newCode;
  uint64_t newFlags;
};
constexpr ChordTranslation kChordTranslations[] = {
    {33, eventflags::kCommand, 123, eventflags::kOption},
    {30, eventflags::kCommand, 124, eventflags::kOption},
};

}  // namespace

WaylandEventPoster::~WaylandEventPoster() { dropDevices(); }

void WaylandEventPoster::dropDevices() {
  if (generation_ == wayland_.generation() && wayland_.display()) {
    if (pointerDevice_) zwlr_virtual_pointer_v1_destroy(pointerDevice_);
    if (keyboardDevice_) zwp_virtual_keyboard_v1_destroy(keyboardDevice_);
    wayland_.flush();
  }
  pointerDevice_ = nullptr;
  keyboardDevice_ = nullptr;
}

bool WaylandEventPoster::ready() {
  WaylandConnection& c = wayland_.require();
  if (generation_ != c.generation()) {
    // The devices of an earlier connection died with it.
    pointerDevice_ = nullptr;
    keyboardDevice_ = nullptr;
    generation_ = c.generation();
    held_ = 0;
    capsLock_ = false;
  }
  if (!c.pointerManager() || !c.keyboardManager() || !c.seat()) return false;
  if (!pointerDevice_) pointerDevice_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(c.pointerManager(), c.seat());
  if (!keyboardDevice_) {
    keyboardDevice_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(c.keyboardManager(), c.seat());
    sendKeymap();
    // On a seat that had no keyboard, applications learn of one only now and ask for it in their
    // own time: keys sent before they did would be lost. They are given a moment, once.
    c.dispatchUntil([] { return false; }, kNewKeyboardSettle);
  }
  return true;
}

void WaylandEventPoster::sendKeymap() {
  const std::string text = keymap_.text();
  // The compositor maps the keymap from a file: the text with its terminating zero.
  int fd = memfd_create("mirvane-keymap", MFD_CLOEXEC);
  if (fd < 0) return;
  const size_t size = text.size() + 1;
  if (write(fd, text.c_str(), size) == static_cast<ssize_t>(size))
    zwp_virtual_keyboard_v1_keymap(keyboardDevice_, kKeymapFormatXkbV1, fd, static_cast<uint32_t>(size));
  close(fd);
}

uint32_t WaylandEventPoster::now() const {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void WaylandEventPoster::key(uint32_t keycode, bool down) {
  // The protocol numbers keys as evdev does, eight below XKB's keycodes.
  zwp_virtual_keyboard_v1_key(keyboardDevice_, now(), keycode - 8,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WaylandEventPoster::modifiers(uint32_t depressed, uint32_t locked) {
  zwp_virtual_keyboard_v1_modifiers(keyboardDevice_, depressed, 0, locked, 0);
}

bool WaylandEventPoster::moveTo(Point global) {
  if (!ready()) return false;
  WaylandConnection& c = wayland_;
  const Rect box = c.layoutBox();
  if (box.width <= 0 || box.height <= 0) return false;
  const Point origin = c.primaryOrigin();
  // Absolute motion is a fraction of the box around all outputs.
  auto within = [](double v, double extent) { return std::clamp(std::floor(v), 0.0, extent - 1); };
  const double x = within(global.x + origin.x - box.x, box.width), y = within(global.y + origin.y - box.y, box.height);
  zwlr_virtual_pointer_v1_motion_absolute(pointerDevice_, now(), uint32_t(x), uint32_t(y), uint32_t(box.width),
                                          uint32_t(box.height));
  zwlr_virtual_pointer_v1_frame(pointerDevice_);
  pointer_ = Point{x + box.x - origin.x, y + box.y - origin.y};
  return true;
}

PostOutcome WaylandEventPoster::postMouse(const MouseEvent& event) {
  if (!ready()) return PostOutcome::noInjection;
  if (!moveTo(Point{event.x, event.y})) return PostOutcome::noInjection;
  std::optional<std::pair<uint32_t, bool>> button;
  switch (event.type) {
    case MouseEventType::leftMouseDown: button = {BTN_LEFT, true}; break;
    case MouseEventType::leftMouseUp: button = {BTN_LEFT, false}; break;
    case MouseEventType::rightMouseDown: button = {BTN_RIGHT, true}; break;
    case MouseEventType::rightMouseUp: button = {BTN_RIGHT, false}; break;
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged: break;
  }
  if (button) {
    zwlr_virtual_pointer_v1_button(pointerDevice_, now(), button->first,
                                   button->second ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointerDevice_);
  }
  return wayland_.roundtrip() ? PostOutcome::posted : PostOutcome::noInjection;
}

PostOutcome WaylandEventPoster::postScroll(int32_t lines) {
  if (!ready()) return PostOutcome::noInjection;
  if (lines == 0) return PostOutcome::posted;
  // Positive lines scroll up: the axis grows downwards.
  const int32_t notches = -lines;
  zwlr_virtual_pointer_v1_axis_source(pointerDevice_, kAxisSourceWheel);
  zwlr_virtual_pointer_v1_axis_discrete(pointerDevice_, now(), kAxisVertical, wl_fixed_from_double(notches * kLineStep),
                                        notches);
  zwlr_virtual_pointer_v1_frame(pointerDevice_);
  return wayland_.roundtrip() ? PostOutcome::posted : PostOutcome::noInjection;
}

PostOutcome WaylandEventPoster::postKey(const KeyEvent& event, const EventTarget&) {
  // The compositor delivers keys to the focused window; there is no per-process delivery.
  if (!ready()) return PostOutcome::noInjection;
  if (!event.characters.empty()) {
    PostOutcome outcome = typeCharacters(event);
    return wayland_.roundtrip() ? outcome : PostOutcome::noInjection;
  }
  uint16_t code = event.keyCode;
  uint64_t flags = event.flags;
  for (const auto& row : kChordTranslations) {
    if (row.code == code && row.flags == flags) {
      code = row.newCode;
      flags = row.newFlags;
    }
  }
  auto k = keymap_.keyForCode(code);
  if (!k) return PostOutcome::noKey;
  const uint32_t locked = capsLock_ ? xkbmods::kLock : 0;
  if (k->capsLock) {
    if (event.down) capsLock_ = !capsLock_;
    key(k->keycode, event.down);
    modifiers(held_, capsLock_ ? xkbmods::kLock : 0);
  } else if (k->modifier) {
    held_ = event.down ? held_ | k->modifier : held_ & ~k->modifier;
    key(k->keycode, event.down);
    modifiers(held_, locked);
  } else {
    // The key carries exactly its own flags: held modifiers and Caps Lock it lacks are let go
    // around it.
    modifiers(modifiersOf(flags), (flags & eventflags::kCapsLock) ? xkbmods::kLock : 0);
    key(k->keycode, event.down);
    modifiers(held_, locked);
  }
  return wayland_.roundtrip() ? PostOutcome::posted : PostOutcome::noInjection;
}

PostOutcome WaylandEventPoster::typeCharacters(const KeyEvent& event) {
  std::u32string codePoints = text::toCodePoints(event.characters);
  // A carriage return and line feed together are one line break: one Return.
  for (size_t i = 1; i < codePoints.size(); ++i) {
    if (codePoints[i - 1] == U'\r' && codePoints[i] == U'\n') codePoints.erase(i, 1);
  }
  if (codePoints.empty()) return PostOutcome::posted;
  const uint32_t locked = capsLock_ ? xkbmods::kLock : 0;
  // Each character's key has its keysym alone: only the event's own flags are held around it.
  modifiers(modifiersOf(event.flags), 0);
  PostOutcome outcome = PostOutcome::posted;
  if (!event.down) {
    std::optional<uint32_t> keycode;
    if (auto held = heldCharacters_.find(event.characters); held != heldCharacters_.end()) {
      keycode = held->second;
      heldCharacters_.erase(held);
    } else {
      bool changed = false;
      keycode = keymap_.keycodeForCodePoint(codePoints.back(), changed);
      if (changed) sendKeymap();
    }
    if (keycode) key(*keycode, false);
    else outcome = PostOutcome::noKey;
  } else {
    // A cluster of several code points types the leading ones completely; the last one stays down
    // until the key-up.
    for (size_t i = 0; i < codePoints.size(); ++i) {
      bool changed = false;
      std::optional<uint32_t> keycode = keymap_.keycodeForCodePoint(codePoints[i], changed);
      if (!keycode) {
        outcome = PostOutcome::noKey;
        continue;
      }
      if (changed) sendKeymap();
      key(*keycode, true);
      if (i + 1 < codePoints.size()) key(*keycode, false);
      else heldCharacters_[event.characters] = *keycode;
    }
  }
  modifiers(held_, locked);
  return outcome;
}

uint64_t WaylandEventPoster::flagsState(EventSourceState) {
  uint64_t flags = capsLock_ ? eventflags::kCapsLock : 0;
  if (held_ & xkbmods::kShift) flags |= eventflags::kShift;
  if (held_ & xkbmods::kControl) flags |= eventflags::kControl;
  if (held_ & xkbmods::kMod1) flags |= eventflags::kOption;
  return flags;
}

}  // namespace mirvane::linux_backend
