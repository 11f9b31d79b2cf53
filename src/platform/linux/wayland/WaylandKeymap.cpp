#include "platform/linux/wayland/WaylandKeymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <iterator>

namespace mirvane::linux_backend {
namespace {

// The ANSI-layout virtual key codes of the key name table, with the keysyms at their first two
// levels. Command plays Control's role on Linux. A key's keycode is its row's index plus 9.
struct TableKey {
  uint16_t code;
  uint32_t lower, upper;
  uint32_t modifier;
};
constexpr TableKey kTable[] = {
    {0, XKB_KEY_a, XKB_KEY_A, 0}, {1, XKB_KEY_s, XKB_KEY_S, 0}, {2, XKB_KEY_d, XKB_KEY_D, 0},
    {3, XKB_KEY_f, XKB_KEY_F, 0}, {4, XKB_KEY_h, XKB_KEY_H, 0}, {5, XKB_KEY_g, XKB_KEY_G, 0},
    {6, XKB_KEY_z, XKB_KEY_Z, 0}, {7, XKB_KEY_x, XKB_KEY_X, 0}, {8, XKB_KEY_c, XKB_KEY_C, 0},
    {9, XKB_KEY_v, XKB_KEY_V, 0}, {11, XKB_KEY_b, XKB_KEY_B, 0}, {12, XKB_KEY_q, XKB_KEY_Q, 0},
    {13, XKB_KEY_w, XKB_KEY_W, 0}, {14, XKB_KEY_e, XKB_KEY_E, 0}, {15, XKB_KEY_r, XKB_KEY_R, 0},
    {16, XKB_KEY_y, XKB_KEY_Y, 0}, {17, XKB_KEY_t, XKB_KEY_T, 0}, {18, XKB_KEY_1, XKB_KEY_exclam, 0},
    {19, XKB_KEY_2, XKB_KEY_at, 0}, {20, XKB_KEY_3, XKB_KEY_numbersign, 0}, {21, XKB_KEY_4, XKB_KEY_dollar, 0},
    {22, XKB_KEY_6, XKB_KEY_asciicircum, 0}, {23, XKB_KEY_5, XKB_KEY_percent, 0}, {24, XKB_KEY_equal, XKB_KEY_plus, 0},
    {25, XKB_KEY_9, XKB_KEY_parenleft, 0}, {26, XKB_KEY_7, XKB_KEY_ampersand, 0}, {27, XKB_KEY_minus, XKB_KEY_underscore, 0},
    {28, XKB_KEY_8, XKB_KEY_asterisk, 0}, {29, XKB_KEY_0, XKB_KEY_parenright, 0},
    {30, XKB_KEY_bracketright, XKB_KEY_braceright, 0}, {31, XKB_KEY_o, XKB_KEY_O, 0}, {32, XKB_KEY_u, XKB_KEY_U, 0},
    {33, XKB_KEY_bracketleft, XKB_KEY_braceleft, 0}, {34, XKB_KEY_i, XKB_KEY_I, 0}, {35, XKB_KEY_p, XKB_KEY_P, 0},
    {36, XKB_KEY_Return, XKB_KEY_Return, 0}, {37, XKB_KEY_l, XKB_KEY_L, 0}, {38, XKB_KEY_j, XKB_KEY_J, 0},
    {39, XKB_KEY_apostrophe, XKB_KEY_quotedbl, 0}, {40, XKB_KEY_k, XKB_KEY_K, 0}, {41, XKB_KEY_semicolon, XKB_KEY_colon, 0},
    {42, XKB_KEY_backslash, XKB_KEY_bar, 0}, {43, XKB_KEY_comma, XKB_KEY_less, 0}, {44, XKB_KEY_slash, XKB_KEY_question, 0},
    {45, XKB_KEY_n, XKB_KEY_N, 0}, {46, XKB_KEY_m, XKB_KEY_M, 0}, {47, XKB_KEY_period, XKB_KEY_greater, 0},
    {48, XKB_KEY_Tab, XKB_KEY_ISO_Left_Tab, 0}, {49, XKB_KEY_space, XKB_KEY_space, 0},
    {50, XKB_KEY_grave, XKB_KEY_asciitilde, 0}, {51, XKB_KEY_BackSpace, XKB_KEY_BackSpace, 0},
    {53, XKB_KEY_Escape, XKB_KEY_Escape, 0}, {55, XKB_KEY_Control_L, XKB_KEY_Control_L, xkbmods::kControl},
    {56, XKB_KEY_Shift_L, XKB_KEY_Shift_L, xkbmods::kShift}, {57, XKB_KEY_Caps_Lock, XKB_KEY_Caps_Lock, xkbmods::kLock},
    {58, XKB_KEY_Alt_L, XKB_KEY_Alt_L, xkbmods::kMod1}, {59, XKB_KEY_Control_R, XKB_KEY_Control_R, xkbmods::kControl},
    {96, XKB_KEY_F5, XKB_KEY_F5, 0}, {97, XKB_KEY_F6, XKB_KEY_F6, 0}, {98, XKB_KEY_F7, XKB_KEY_F7, 0},
    {99, XKB_KEY_F3, XKB_KEY_F3, 0}, {100, XKB_KEY_F8, XKB_KEY_F8, 0}, {101, XKB_KEY_F9, XKB_KEY_F9, 0},
    {103, XKB_KEY_F11, XKB_KEY_F11, 0}, {109, XKB_KEY_F10, XKB_KEY_F10, 0}, {111, XKB_KEY_F12, XKB_KEY_F12, 0},
    {118, XKB_KEY_F4, XKB_KEY_F4, 0}, {120, XKB_KEY_F2, XKB_KEY_F2, 0}, {122, XKB_KEY_F1, XKB_KEY_F1, 0},
    {123, XKB_KEY_Left, XKB_KEY_Left, 0}, {124, XKB_KEY_Right, XKB_KEY_Right, 0},
    {125, XKB_KEY_Down, XKB_KEY_Down, 0}, {126, XKB_KEY_Up, XKB_KEY_Up, 0},
    {115, XKB_KEY_Home, XKB_KEY_Home, 0}, {119, XKB_KEY_End, XKB_KEY_End, 0},
    {116, XKB_KEY_Prior, XKB_KEY_Prior, 0}, {121, XKB_KEY_Next, XKB_KEY_Next, 0},
    {117, XKB_KEY_Delete, XKB_KEY_Delete, 0},
};
constexpr uint32_t kFirstKeycode = 9;
constexpr uint32_t kLastKeycode = 255;

std::string keysymName(uint32_t keysym) {
  char name[64];
  if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return "NoSymbol";
  return name;
}

// Modifier names as XKB's symbols section spells them, by mask.
constexpr std::pair<uint32_t, const char*> kModifierNames[] = {
    {xkbmods::kShift, "Shift"}, {xkbmods::kLock, "Lock"}, {xkbmods::kControl, "Control"}, {xkbmods::kMod1, "Mod1"}};

}  // namespace

WaylandKeymap::WaylandKeymap() {
  for (uint32_t keycode = kFirstKeycode + uint32_t(std::size(kTable)); keycode <= kLastKeycode; ++keycode)
    spares_.push_back(Slot{keycode, 0, 0});
}

std::optional<WaylandKeymap::Key> WaylandKeymap::keyForCode(uint16_t code) const {
  for (size_t i = 0; i < std::size(kTable); ++i) {
    if (kTable[i].code != code) continue;
    return Key{kFirstKeycode + uint32_t(i), kTable[i].modifier, kTable[i].modifier == xkbmods::kLock};
  }
  return std::nullopt;
}

std::optional<uint32_t> WaylandKeymap::keycodeForCodePoint(char32_t codePoint, bool& changed) {
  changed = false;
  // Line breaks and tabs are typed as the keys that make them.
  if (codePoint == U'\n' || codePoint == U'\r') return keyForCode(36)->keycode;
  if (codePoint == U'\t') return keyForCode(48)->keycode;
  const uint32_t keysym = xkb_utf32_to_keysym(codePoint);
  if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
  ++uses_;
  auto slot = std::find_if(spares_.begin(), spares_.end(), [&](const Slot& s) { return s.keysym == keysym; });
  if (slot == spares_.end()) {
    slot = std::min_element(spares_.begin(), spares_.end(), [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; });
    slot->keysym = keysym;
    changed = true;
  }
  slot->lastUse = uses_;
  return slot->keycode;
}

std::string WaylandKeymap::text() const {
  std::string keycodes, symbols;
  auto add = [&](uint32_t keycode, const std::string& levels) {
    keycodes += "  <I" + std::to_string(keycode) + "> = " + std::to_string(keycode) + ";\n";
    symbols += "  key <I" + std::to_string(keycode) + "> { [ " + levels + " ] };\n";
  };
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const TableKey& k = kTable[i];
    add(kFirstKeycode + uint32_t(i), keysymName(k.lower) + (k.upper != k.lower ? ", " + keysymName(k.upper) : ""));
  }
  for (const Slot& s : spares_)
    if (s.keysym != 0) add(s.keycode, keysymName(s.keysym));
  for (const auto& [mask, name] : kModifierNames) {
    std::string keys;
    for (size_t i = 0; i < std::size(kTable); ++i)
      if (kTable[i].modifier == mask) keys += (keys.empty() ? "<I" : ", <I") + std::to_string(kFirstKeycode + i) + ">";
    symbols += "  modifier_map " + std::string(name) + " { " + keys + " };\n";
  }
  return "xkb_keymap {\n"
         "xkb_keycodes \"mirvane\" {\n  minimum = 8;\n  maximum = 255;\n" + keycodes + "};\n"
         "xkb_types \"mirvane\" { include \"complete\" };\n"
         "xkb_compatibility \"mirvane\" { include \"complete\" };\n"
         "xkb_symbols \"mirvane\" {\n" + symbols + "};\n"
         "};\n";
}

}  // namespace mirvane::linux_backend
