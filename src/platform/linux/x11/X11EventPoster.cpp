#include "platform/linux/x11/X11EventPoster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <algorithm>

#include "base/Text.h"
#include "platform/linux/x11/X11PointerWheel.h"

namespace mirvane::linux_backend {
namespace {

// The ANSI-layout virtual key codes of the key name table, as X keysyms. Command is Control here.
struct CodeKeysym {
  uint16_t code;
  KeySym keysym;
};
constexpr CodeKeysym kCodeKeysyms[] = {
    {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x}, {8, XK_c},
    {9, XK_v}, {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y}, {17, XK_t},
    {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {24, XK_equal}, {25, XK_9},
    {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright}, {31, XK_o}, {32, XK_u},
    {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j},
    {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},
    {44, XK_slash}, {45, XK_n}, {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {49, XK_space},
    {50, XK_grave}, {51, XK_BackSpace}, {53, XK_Escape}, {55, XK_Control_L}, {56, XK_Shift_L},
    {57, XK_Caps_Lock}, {58, XK_Alt_L}, {59, XK_Control_L}, {96, XK_F5}, {97, XK_F6}, {98, XK_F7},
    {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {103, XK_F11}, {109, XK_F10}, {111, XK_F12}, {118, XK_F4},
    {120, XK_F2}, {122, XK_F1}, {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
};

// Chords whose Linux counterpart differs from the macOS one: history back and forward.
struct ChordTranslation {
  uint16_t code;
  uint64_t flags;
  KeySym keysym;
  uint64_t newFlags;
};
constexpr ChordTranslation kChordTranslations[] = {
    {33, eventflags::kCommand, XK_Left, eventflags::kOption},
    {30, eventflags::kCommand, XK_Right, eventflags::kOption},
};

// Modifier flags and the keys that hold them on X.
struct FlagKeysym {
  uint64_t flag;
  KeySym keysym;
};
constexpr FlagKeysym kFlagKeysyms[] = {
    {eventflags::kCommand, XK_Control_L},
    {eventflags::kControl, XK_Control_L},
    {eventflags::kOption, XK_Alt_L},
    {eventflags::kShift, XK_Shift_L},
};

// The X modifier masks of an event's flags.
unsigned int modifierMask(uint64_t flags) {
  unsigned int mask = 0;
  if (flags & (eventflags::kCommand | eventflags::kControl)) mask |= ControlMask;
  if (flags & eventflags::kOption) mask |= Mod1Mask;
  if (flags & eventflags::kShift) mask |= ShiftMask;
  return mask;
}

bool isModifierKeysym(KeySym keysym) {
  return keysym == XK_Shift_L || keysym == XK_Control_L || keysym == XK_Alt_L || keysym == XK_Caps_Lock;
}

// The modifiers the keyboard holds that an event does not carry, let go for the time of that
// event: keys held down (by the user, or Shift by an earlier key-down) are released and pressed
// again after it, a locked Caps Lock is unlocked and locked again. The server stamps each key
// event with the state at the moment it handles it, so the event carries its own flags only.
class ForeignModifiers {
 public:
  ForeignModifiers(Display* d, uint64_t carriedFlags) : d_(d) {
    unsigned int carried = modifierMask(carriedFlags);
    XkbStateRec state;
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return;
    if (state.locked_mods & LockMask) {
      XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
      relock_ = true;
    }
    unsigned int held = state.base_mods & ~carried & ~LockMask;
    if (!held) return;
    char keys[32];
    XQueryKeymap(d, keys);
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map) return;
    for (int modifier = 0; modifier < 8; ++modifier) {
      if (!(held & (1u << modifier))) continue;
      for (int k = 0; k < map->max_keypermod; ++k) {
        KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
        if (code == 0 || !(keys[code / 8] & (1 << (code % 8)))) continue;
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        released_.push_back(code);
      }
    }
    XFreeModifiermap(map);
  }
  ~ForeignModifiers() {
    for (KeyCode code : released_) XTestFakeKeyEvent(d_, code, True, CurrentTime);
    if (relock_) XkbLockModifiers(d_, XkbUseCoreKbd, LockMask, LockMask);
  }
  ForeignModifiers(const ForeignModifiers&) = delete;
  ForeignModifiers& operator=(const ForeignModifiers&) = delete;

 private:
  Display* d_;
  bool relock_ = false;
  std::vector<KeyCode> released_;
};

// A wheel event of more lines than this scrolls any view to its end; beyond it we stop clicking.
constexpr int64_t kMaxWheelClicks = 10'000;

KeySym keysymForCode(uint16_t code) {
  for (const auto& row : kCodeKeysyms) {
    if (row.code == code) return row.keysym;
  }
  return NoSymbol;
}

// The keysym of a Unicode code point: Latin-1 keysyms equal their code point, the rest use the
// Unicode keysym range. Line breaks and tabs are typed as the keys that produce them.
KeySym keysymForCodePoint(char32_t cp) {
  if (cp == U'\n' || cp == U'\r') return XK_Return;
  if (cp == U'\t') return XK_Tab;
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return KeySym(cp);
  return KeySym(0x01000000 | cp);
}

}  // namespace

X11EventPoster::~X11EventPoster() {
  // Borrowed keycodes of a server that went away went with it.
  if (!haveXTest_ || generation_ != x11_.generation()) return;
  Display* d = x11_.display();
  if (!d) return;
  bool restored = false;
  for (auto& spare : spares_) {
    if (spare.keysym == 0) continue;
    std::vector<KeySym> syms(spare.original.begin(), spare.original.end());
    syms.resize(size_t(keysymsPerKeycode_), NoSymbol);
    XChangeKeyboardMapping(d, spare.keycode, keysymsPerKeycode_, syms.data(), 1);
    restored = true;
  }
  if (restored) XSync(d, False);
}

Display* X11EventPoster::display() {
  Display* d = x11_.requireDisplay();
  if (generation_ != x11_.generation()) {
    // A new server: what was learned of the earlier one (XTest, borrowed keycodes) does not hold.
    generation_ = x11_.generation();
    checked_ = sparesFound_ = false;
    spares_.clear();
    heldCharacters_.clear();
  }
  if (!checked_) {
    int eventBase, errorBase, major, minor;
    haveXTest_ = XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor);
    checked_ = true;
  }
  return haveXTest_ ? d : nullptr;
}

PostOutcome X11EventPoster::postMouse(const MouseEvent& event) {
  Display* d = display();
  if (!d) return PostOutcome::noInjection;
  Point root = rootSpace_.origin().toRoot(Point{event.x, event.y});
  // The protocol carries 16-bit coordinates; the server then stops the pointer at the screen's edge.
  int x = int(std::clamp(root.x, -32768.0, 32767.0));
  int y = int(std::clamp(root.y, -32768.0, 32767.0));
  // Through XCB: Xlib's flush also reads the connection for events every time, two more system
  // calls for each of the thousands of moves a drag or a sweep makes. Requests Xlib still holds
  // go out first.
  xcb_connection_t* c = XGetXCBConnection(d);
  // A press or release carries its point: the pointer goes there first (no motion if it is there).
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 0);
  const uint8_t button = event.button == MouseButton::right ? 3 : 1;
  switch (event.type) {
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged:
      break;
    case MouseEventType::leftMouseDown:
    case MouseEventType::rightMouseDown:
      xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      break;
    case MouseEventType::leftMouseUp:
    case MouseEventType::rightMouseUp:
      xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      break;
  }
  // Flushed, not synchronised: the event is on its way before the answer is written.
  xcb_flush(c);
  return PostOutcome::posted;
}

std::optional<Point> X11EventPoster::pointerLocation() {
  Display* d = display();
  if (!d) return std::nullopt;
  Window rootReturn, child;
  int rootX, rootY, winX, winY;
  unsigned int mask;
  if (!XQueryPointer(d, x11_.root(), &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) return std::nullopt;
  return rootSpace_.origin().toGlobal(Point{static_cast<double>(rootX), static_cast<double>(rootY)});
}

PostOutcome X11EventPoster::postScroll(int32_t lines) {
  Display* d = display();
  if (!d) return PostOutcome::noInjection;
  if (lines == 0) return PostOutcome::posted;
  // Lines up scroll towards the start of a view.
  postWheelClicks(d, lines > 0 ? WheelDirection::towardsStart : WheelDirection::towardsEnd,
                  std::min<int64_t>(lines > 0 ? int64_t(lines) : -int64_t(lines), kMaxWheelClicks));
  XFlush(d);
  return PostOutcome::posted;
}

void X11EventPoster::pressModifiers(Display* d, uint64_t flags, bool press) {
  KeyCode done[4] = {};
  size_t count = 0;
  for (const auto& row : kFlagKeysyms) {
    if (!(flags & row.flag)) continue;
    KeyCode keycode = XKeysymToKeycode(d, row.keysym);
    // Command and Control are the same key here: press it once.
    if (keycode == 0 || std::find(done, done + count, keycode) != done + count) continue;
    done[count++] = keycode;
    XTestFakeKeyEvent(d, keycode, press ? True : False, CurrentTime);
  }
}

PostOutcome X11EventPoster::postKey(const KeyEvent& event, const EventTarget& target) {
  // XTest has no per-process delivery: events go to the window with the input focus, which is
  // the frontmost application's when a process is named.
  (void)target;
  Display* d = display();
  if (!d) return PostOutcome::noInjection;
  if (!event.characters.empty()) {
    PostOutcome outcome = typeCharacters(d, event);
    XFlush(d);
    return outcome;
  }
  KeySym keysym = keysymForCode(event.keyCode);
  uint64_t flags = event.flags;
  for (const auto& row : kChordTranslations) {
    if (row.code == event.keyCode && row.flags == flags) {
      keysym = row.keysym;
      flags = row.newFlags;
    }
  }
  if (keysym == NoSymbol) return PostOutcome::noKey;
  // A modifier key itself is pressed and released as asked; any other key carries only its flags.
  std::optional<ForeignModifiers> foreign;
  if (event.down && !isModifierKeysym(keysym)) foreign.emplace(d, flags);
  std::optional<Stroke> stroke = strokeFor(d, keysym);
  if (!stroke) return PostOutcome::noKey;
  // Modifiers live only as flags on this one event: held around it, released after it.
  pressModifiers(d, flags, true);
  XTestFakeKeyEvent(d, stroke->keycode, event.down ? True : False, CurrentTime);
  pressModifiers(d, flags, false);
  XFlush(d);
  return PostOutcome::posted;
}

PostOutcome X11EventPoster::typeCharacters(Display* d, const KeyEvent& event) {
  std::u32string codePoints = text::toCodePoints(event.characters);
  // A carriage return and line feed together are one line break: one Return.
  for (size_t i = 1; i < codePoints.size(); ++i) {
    if (codePoints[i - 1] == U'\r' && codePoints[i] == U'\n') codePoints.erase(i, 1);
  }
  if (codePoints.empty()) return PostOutcome::posted;
  if (!event.down) {
    // Release what the matching key-down pressed, or the key of the last character.
    KeyCode keycode = 0;
    if (auto held = heldCharacters_.find(event.characters); held != heldCharacters_.end()) {
      keycode = held->second;
      heldCharacters_.erase(held);
    } else if (auto stroke = strokeFor(d, keysymForCodePoint(codePoints.back()))) {
      keycode = stroke->keycode;
    }
    if (keycode == 0) return PostOutcome::noKey;
    pressModifiers(d, event.flags, true);
    XTestFakeKeyEvent(d, keycode, False, CurrentTime);
    pressModifiers(d, event.flags, false);
    return PostOutcome::posted;
  }
  ForeignModifiers foreign(d, event.flags);
  pressModifiers(d, event.flags, true);
  // A cluster of several code points (a base and its combining marks) types the leading ones
  // completely; the last one stays down until the key-up.
  PostOutcome outcome = PostOutcome::posted;
  for (size_t i = 0; i < codePoints.size(); ++i) {
    std::optional<Stroke> stroke = strokeFor(d, keysymForCodePoint(codePoints[i]));
    if (!stroke) {
      outcome = PostOutcome::noKey;
      continue;
    }
    if (stroke->shift) pressModifiers(d, eventflags::kShift, true);
    XTestFakeKeyEvent(d, stroke->keycode, True, CurrentTime);
    if (stroke->shift) pressModifiers(d, eventflags::kShift, false);
    if (i + 1 < codePoints.size()) {
      XTestFakeKeyEvent(d, stroke->keycode, False, CurrentTime);
    } else {
      heldCharacters_[event.characters] = stroke->keycode;
    }
  }
  pressModifiers(d, event.flags, false);
  return outcome;
}

bool X11EventPoster::capsLockOn(Display* d) {
  XkbStateRec state;
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return false;
  return (state.locked_mods & LockMask) != 0;
}

std::optional<X11EventPoster::Stroke> X11EventPoster::strokeFor(Display* d, unsigned long keysym) {
  KeyCode keycode = XKeysymToKeycode(d, keysym);
  if (keycode != 0) {
    // Caps Lock would turn a letter at the first level into another one: take a spare key then.
    bool lock = capsLockOn(d);
    KeySym lower = 0, upper = 0;
    XConvertCase(keysym, &lower, &upper);
    bool cased = lower != upper;
    if (!(lock && cased)) {
      if (XkbKeycodeToKeysym(d, keycode, 0, 0) == keysym) return Stroke{keycode, false};
      if (XkbKeycodeToKeysym(d, keycode, 0, 1) == keysym) return Stroke{keycode, true};
    }
  }
  if (auto spare = spareKeycodeFor(d, keysym)) return Stroke{*spare, false};
  return std::nullopt;
}

void X11EventPoster::findSpareKeycodes(Display* d) {
  sparesFound_ = true;
  int minKeycode = 0, maxKeycode = 0;
  XDisplayKeycodes(d, &minKeycode, &maxKeycode);
  int count = maxKeycode - minKeycode + 1;
  KeySym* map = XGetKeyboardMapping(d, KeyCode(minKeycode), count, &keysymsPerKeycode_);
  if (!map) return;
  for (int i = 0; i < count; ++i) {
    bool empty = true;
    for (int j = 0; j < keysymsPerKeycode_; ++j) empty = empty && map[i * keysymsPerKeycode_ + j] == NoSymbol;
    if (empty) spares_.push_back(Spare{KeyCode(minKeycode + i), 0, 0, {}});
  }
  // A layout that uses every keycode lends its last one, and gets it back when we are done.
  if (spares_.empty()) {
    int last = count - 1;
    Spare spare{KeyCode(maxKeycode), 0, 0, {}};
    for (int j = 0; j < keysymsPerKeycode_; ++j) spare.original.push_back(map[last * keysymsPerKeycode_ + j]);
    spares_.push_back(spare);
  }
  XFree(map);
}

std::optional<KeyCode> X11EventPoster::spareKeycodeFor(Display* d, unsigned long keysym) {
  if (!sparesFound_) findSpareKeycodes(d);
  if (spares_.empty() || keysymsPerKeycode_ < 2) return std::nullopt;
  ++useCounter_;
  for (auto& spare : spares_) {
    if (spare.keysym == keysym) {
      spare.lastUse = useCounter_;
      return spare.keycode;
    }
  }
  // The least recently used spare takes the new keysym, so a character just typed keeps its key
  // until its client has read the event. The keysym sits at both levels so that neither Shift
  // nor Caps Lock changes it.
  Spare& spare = *std::min_element(spares_.begin(), spares_.end(),
                                   [](const Spare& a, const Spare& b) { return a.lastUse < b.lastUse; });
  std::vector<KeySym> syms(size_t(keysymsPerKeycode_), NoSymbol);
  syms[0] = syms[1] = keysym;
  XChangeKeyboardMapping(d, spare.keycode, keysymsPerKeycode_, syms.data(), 1);
  spare.keysym = keysym;
  spare.lastUse = useCounter_;
  return spare.keycode;
}

uint64_t X11EventPoster::flagsState(EventSourceState) {
  // One keyboard on X: the session and the hardware agree on Caps Lock, read from its indicator.
  Display* d = x11_.requireDisplay();
  Bool on = False;
  Atom capsIndicator = XInternAtom(d, "Caps Lock", False);
  if (XkbGetNamedIndicator(d, capsIndicator, nullptr, &on, nullptr, nullptr)) {
    return on ? eventflags::kCapsLock : 0;
  }
  return capsLockOn(d) ? eventflags::kCapsLock : 0;
}

}  // namespace mirvane::linux_backend
