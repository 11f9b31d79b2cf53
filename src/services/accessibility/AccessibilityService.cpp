#include "services/accessibility/AccessibilityService.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <string_view>

#include "platform/AccessibilitySubroles.h"
#include "rpc/HelperError.h"
#include "base/Text.h"
#include "services/InputService.h"
#include "services/TextDelivery.h"

namespace mirvane {
namespace {

// Messages and limits of element search, click, type and value reading.
constexpr char kNeedsTrust[] = "Accessibility permission is required.";
constexpr char kElementNotFound[] = "Element not found";
constexpr char kApplicationDidNotAnswer[] =
    "The application did not answer in time (it may be busy or stopped); nothing of it could be read. Try again later";
constexpr char kClickNotFound[] = "Element not found.";
constexpr char kNameFallback[] = "AXValue unavailable; returned name/description";
constexpr char kValueNotTaken[] =
    "The value was written, but the element now holds something else (its value is given). The text is not in it.";
constexpr char kWentAway[] =
    "The application went away during the walk: the list holds what was read before it quit.";
constexpr char kSecureValue[] = "The element is a password field: its value cannot be read.";
constexpr char kValueUnread[] = "The value was written, but the element's value cannot be read back to confirm it.";
constexpr char kOccluded[] = "occluded";
// An element clicked although covered: only its own action reaches it, a mouse click would reach
// what covers it.
constexpr char kCoveredAndNoAction[] =
    "not_clickable: occluded, and its press action did not take; a mouse click there would reach what covers it. "
    "The element was not clicked.";

constexpr int kSearchDepth = 25;            // levels below the search root
constexpr int64_t kListCollectLimit = 5000;
constexpr int64_t kListMaxPage = 200;
constexpr size_t kChildRecordLimit = 200;  // window.listChildren stops descending here
constexpr int kAncestorSteps = 40;         // the element and 39 ancestors
// Containers that scroll their children: only the part of an element inside them can be clicked.
constexpr std::string_view kScrollingRoles[] = {"AXScrollArea", "AXList", "AXTable", "AXOutline"};
constexpr std::string_view kStaticTextRole = "AXStaticText";
// The tree hash covers the first 200 elements of the walk, at most 8 levels below the application.
constexpr int kTreeHashDepth = 8;
constexpr size_t kTreeHashElements = 200;
constexpr int64_t kPixelProbeSide = 48;   // points around the probed point
constexpr size_t kPixelProbeBytes = 4096;  // leading bytes of the image that are sampled
constexpr size_t kPixelProbeStride = 16;   // every 16th of them enters the hash

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

int32_t pid32(int64_t pid) { return (pid > 0 && pid <= INT32_MAX) ? static_cast<int32_t>(pid) : 0; }

int64_t clampDepth(int64_t depth) { return std::min<int64_t>(std::max<int64_t>(depth, 1), INT_MAX); }

std::string ambiguityIndexMessage(int64_t index, size_t count) {
  int64_t last = count == 0 ? 0 : static_cast<int64_t>(count) - 1;
  return "index " + std::to_string(index) + " is outside 0.." + std::to_string(last);
}

// The scroll, hit test and press of an element click leave the element's fresh record and the
// point they aimed at in the answer.
Json withElement(Json answer, const ElementRecord& record) {
  answer["element"] = record.toJson();
  answer["centerScreenX"] = record.box.centerX();
  answer["centerScreenY"] = record.box.centerY();
  return answer;
}

}  // namespace

AccessibilityService::AccessibilityService(Platform platform)
    : platform_(platform), elements_(platform.accessibility), scroller_(platform), windows_(platform) {}

void AccessibilityService::requireTrust() {
  if (!platform_.accessibility.isProcessTrusted()) {
    throw HelperError::needsPermission(permission::kAccessibility, kNeedsTrust);
  }
}

int64_t AccessibilityService::frontmostPid() {
  auto app = platform_.workspace.frontmostApplication();
  return app ? app->pid : 0;
}

AxElement AccessibilityService::rootForWindow(const WindowRecord& window) {
  if (auto element = elements_.windowMatching(window.pid, window.title)) return element;
  return platform_.accessibility.applicationElement(pid32(window.pid));
}

AxElement AccessibilityService::rootElement(const ElementQuery& query) {
  const auto& handle = query.handle;
  const auto& pid = query.pid;
  const auto& title = query.title;
  if (handle) return rootForWindow(windows_.getWindow(std::nullopt, std::nullopt, handle));
  if (!pid) {
    if (title && !title->empty()) return rootForWindow(windows_.getWindow(std::nullopt, title, std::nullopt));
    int64_t front = frontmostPid();
    try {
      auto window = windows_.getWindow(front, std::nullopt, std::nullopt);
      if (auto element = elements_.windowMatching(window.pid, window.title)) return element;
    } catch (const HelperError&) {
      // No window of the frontmost application: search the application itself.
    }
    return platform_.accessibility.applicationElement(pid32(front));
  }
  try {
    auto window = windows_.getWindow(pid, title, std::nullopt);
    if (auto element = elements_.windowMatching(window.pid, window.title)) return element;
  } catch (const HelperError&) {
    // A process without listed windows is searched from its application element.
  }
  return platform_.accessibility.applicationElement(pid32(*pid));
}

std::vector<Json> AccessibilityService::listChildren(int64_t handle, int64_t maxDepth) {
  requireTrust();
  auto window = windows_.getWindow(std::nullopt, std::nullopt, handle);
  auto app = platform_.accessibility.applicationElement(pid32(window.pid));
  std::vector<Json> children;
  elements_.walk(app, 0, static_cast<int>(clampDepth(maxDepth)), [&](const AxElement& element, int depth) {
    auto record = elements_.info(element);
    children.push_back(Json{{"handle", handle},
                            {"className", ""},
                            {"title", record.name},
                            {"depth", depth},
                            {"rect", record.box.toJson()}});
    return children.size() < kChildRecordLimit;
  });
  return children;
}

bool AccessibilityService::controlMatches(const std::string& controlType, const std::string& wanted) {
  auto normalise = [](const std::string& s) {
    std::string out;
    for (char c : text::lower(s)) {
      if (c != ' ' && c != '_') out.push_back(c);
    }
    return out;
  };
  std::string have = normalise(controlType);
  std::string want = normalise(wanted);
  if (have.empty() || want.empty()) return false;
  return have.find(want) != std::string::npos || want.find(have) != std::string::npos;
}

std::vector<AccessibilityService::Match> AccessibilityService::collectMatches(const ElementQuery& query,
                                                                             bool* wentAway) {
  requireTrust();
  AxElement root = rootElement(query);
  // Names compare in one form: composed (NFC) and case-folded on both sides; an element's without
  // the spaces around it (GTK 3 menu items pad their names for the shortcut shown beside them).
  std::string name = text::foldCase(query.name);
  std::string mode = text::lower(query.matchMode);
  const auto& controlType = query.controlType;
  const auto& automationId = query.automationId;
  int64_t maxResults = query.maxResults;

  std::vector<Match> matches;
  // The last element that matched, while the walk is inside it: GTK 4 gives a button, a check box
  // or a row a label child of the same name, which is the control's own text, not a second
  // element to choose from.
  struct Matched {
    int depth;
    std::string name;
  };
  std::optional<Matched> inside;
  bool rootRead = false;
  elements_.walk(root, 0, kSearchDepth, [&](const AxElement& element, int depth) {
    if (static_cast<int64_t>(matches.size()) >= maxResults) return false;
    if (inside && depth <= inside->depth) inside.reset();
    // The walk compares names, roles and identifiers; the box is read for the matches alone.
    ElementRecord record = elements_.label(element, automationId.has_value());
    if (depth == 0) rootRead = !record.role.empty();
    if (inside && record.role == kStaticTextRole && depth == inside->depth + 1 && record.name == inside->name) return true;
    std::string lowered = text::trim(text::foldCase(record.name));
    bool named = name.empty() || (mode == "exact"        ? lowered == name
                                  : mode == "startswith" ? lowered.rfind(name, 0) == 0
                                                         : lowered.find(name) != std::string::npos);
    if (named && (!controlType || controlMatches(record.role, *controlType)) &&
        (!automationId || record.identifier == *automationId)) {
      inside = Matched{depth, record.name};
      matches.push_back(Match{element, std::move(record)});
    }
    return true;
  });
  // Nothing found because nothing could be read is not "no such element"; an element whose role
  // could not be read is no finding either.
  if (!platform_.accessibility.answered(root) &&
      std::none_of(matches.begin(), matches.end(), [](const Match& m) { return !m.info.role.empty(); })) {
    throw HelperError::failed(kApplicationDidNotAnswer);
  }
  if (wentAway) *wentAway = rootRead && !elements_.string(root, ax::kRole);
  return matches;
}

void AccessibilityService::complete(Match& match, const ElementQuery& query) {
  elements_.complete(match.element, match.info, query.automationId.has_value());
}

std::vector<Json> AccessibilityService::find(const ElementQuery& query) {
  std::vector<Json> records;
  for (auto& match : collectMatches(query)) {
    complete(match, query);
    records.push_back(match.info.toJson());
  }
  return records;
}

Json AccessibilityService::list(const ElementQuery& query) {
  ElementQuery all = query;
  all.maxResults = kListCollectLimit;
  bool wentAway = false;
  auto matches = collectMatches(all, &wentAway);
  int64_t page = std::clamp<int64_t>(query.maxResults, 1, kListMaxPage);
  Json elements = Json::array();
  for (auto& match : matches) {
    if (static_cast<int64_t>(elements.size()) >= page) break;
    complete(match, all);
    elements.push_back(match.info.toJson());
  }
  auto count = static_cast<int64_t>(elements.size());
  auto total = static_cast<int64_t>(matches.size());
  Json answer{{"elements", std::move(elements)},
              {"count", count},
              {"total", total},
              {"truncated", wentAway || count < total || total >= kListCollectLimit}};
  if (wentAway) answer["message"] = kWentAway;
  return answer;
}

AccessibilityService::Match AccessibilityService::findFirstElement(const ElementQuery& query,
                                                                   std::optional<int64_t> index) {
  auto matches = collectMatches(query);
  if (index) {
    if (*index >= 0 && *index < static_cast<int64_t>(matches.size())) return matches[static_cast<size_t>(*index)];
    throw HelperError::notFound(ambiguityIndexMessage(*index, matches.size()));
  }
  if (matches.empty()) throw HelperError::notFound(kElementNotFound);
  if (matches.size() == 1) return matches.front();
  std::string candidates;
  for (size_t i = 0; i < matches.size(); ++i) {
    complete(matches[i], query);
    const auto& info = matches[i].info;
    if (i) candidates += "; ";
    candidates += "[" + std::to_string(i) + "] controlType=" + info.role +
                  " automationId=" + (info.identifier.empty() ? "(none)" : info.identifier) + " \"" + info.name + "\"";
  }
  throw HelperError::failed(std::to_string(matches.size()) +
                            " elements match. Pass automationId, controlType, or index. " + candidates);
}

bool AccessibilityService::pointIsOnScreen(int64_t x, int64_t y) {
  auto screens = platform_.screens.screens();
  if (screens.empty()) return false;
  double firstHeight = screens.front().frame.height;
  for (const auto& screen : screens) {
    const Rect& frame = screen.frame;
    int64_t left = AxElements::roundPoint(frame.x);
    int64_t top = AxElements::roundPoint(firstHeight - frame.maxY());
    int64_t width = AxElements::roundPoint(frame.width);
    int64_t height = AxElements::roundPoint(frame.height);
    if (width <= 0 || height <= 0) continue;
    if (x >= left && x < left + width && y >= top && y < top + height) return true;
  }
  return false;
}

bool AccessibilityService::isTargetOrDescendant(const AxElement& target, const AxElement& hit) {
  auto& ax = platform_.accessibility;
  AxElement current = hit;
  for (int step = 0; step < kAncestorSteps && current; ++step) {
    if (ax.isEqual(current, target)) return true;
    current = elements_.element(current, ax::kParent);
  }
  return false;
}

std::optional<std::string> AccessibilityService::hitReason(const AxElement& element, int64_t x, int64_t y) {
  auto& ax = platform_.accessibility;
  auto enabled = ax.copyAttributeValue(element, ax::kEnabled);
  if (auto* flag = std::get_if<bool>(&enabled); flag && !*flag) return "disabled";
  AxElement hit = ax.elementAtPosition(ax.systemWideElement(), static_cast<float>(x), static_cast<float>(y));
  if (!hit) return "offscreen";
  // The click reaches the element when the element itself (or one inside it) is under the point,
  // or a container of it that does not tell its children apart there. Another element, of the
  // same window or not, would take the click.
  if (isTargetOrDescendant(element, hit) || isTargetOrDescendant(hit, element)) return std::nullopt;
  return kOccluded;
}

Box AccessibilityService::visibleBox(const AxElement& element, Box box) {
  AxElement current = elements_.element(element, ax::kParent);
  for (int step = 1; step < kAncestorSteps && current; ++step) {
    std::string role = elements_.string(current, ax::kRole).value_or("");
    if (std::find(std::begin(kScrollingRoles), std::end(kScrollingRoles), role) != std::end(kScrollingRoles)) {
      Box view = elements_.info(current).box;
      if (view.width > 0 && view.height > 0) {
        int64_t left = std::max(box.left, view.left), top = std::max(box.top, view.top);
        int64_t right = std::min(box.left + box.width, view.left + view.width);
        int64_t bottom = std::min(box.top + box.height, view.top + view.height);
        box = Box{left, top, std::max<int64_t>(right - left, 0), std::max<int64_t>(bottom - top, 0)};
      }
    }
    current = elements_.element(current, ax::kParent);
  }
  return box;
}

Json AccessibilityService::offScreenAnswer(const ElementRecord& record) {
  std::string x = std::to_string(record.box.centerX());
  std::string y = std::to_string(record.box.centerY());
  return withElement(Json{{"success", false},
                          {"method", "off_screen"},
                          {"message", "Element \"" + record.name + "\" (" + record.role +
                                          ") is still off-screen after AXScrollToVisible. Its center (" + x + "," +
                                          y + ") is outside the visible displays, so it was not clicked."}},
                     record);
}

void AccessibilityService::mouseClickAt(int64_t x, int64_t y) {
  InputService input(platform_);
  input.mouseClick(ButtonClick{x, y, "left", "click"});
}

std::optional<AxResult> AccessibilityService::pressOrClick(const AxElement& element, int64_t x, int64_t y) {
  AxResult pressed = platform_.accessibility.performAction(element, ax::kPress);
  if (pressed == ax::kErrorSuccess) return std::nullopt;
  mouseClickAt(x, y);
  return pressed;
}

Json AccessibilityService::click(const ElementQuery& query, std::optional<int64_t> index, bool allowOccluded) {
  auto matches = collectMatches(query);
  const Match* chosen = nullptr;
  if (index) {
    if (*index < 0 || *index >= static_cast<int64_t>(matches.size())) {
      return Json{{"success", false}, {"method", "ambiguous"}, {"message", ambiguityIndexMessage(*index, matches.size())}};
    }
    chosen = &matches[static_cast<size_t>(*index)];
  } else if (matches.empty()) {
    return Json{{"success", false}, {"method", "not_found"}, {"message", kClickNotFound}};
  } else if (matches.size() > 1) {
    return Json{{"success", false},
                {"method", "ambiguous"},
                {"message", std::to_string(matches.size()) + " elements match. Pass index to choose one."}};
  } else {
    chosen = &matches.front();
  }

  auto& ax = platform_.accessibility;
  // Whether it came into view is read from its box below.
  scroller_.bring(chosen->element);
  ElementRecord record = elements_.info(chosen->element);
  record.box = visibleBox(chosen->element, record.box);
  int64_t x = record.box.centerX(), y = record.box.centerY();
  if (record.box.width < 1 || record.box.height < 1 || !pointIsOnScreen(x, y)) return offScreenAnswer(record);
  auto reason = hitReason(chosen->element, x, y);
  if (reason && !(*reason == kOccluded && allowOccluded)) {
    return withElement(Json{{"success", false},
                            {"method", "not_clickable"},
                            {"message", "not_clickable: " + *reason + ". The element was not clicked."}},
                       record);
  }
  AxResult pressed = ax.performAction(chosen->element, ax::kPress);
  if (pressed == ax::kErrorSuccess) return withElement(Json{{"success", true}, {"method", "axPress"}}, record);
  if (reason) {
    return withElement(Json{{"success", false}, {"method", "not_clickable"}, {"message", kCoveredAndNoAction}}, record);
  }
  mouseClickAt(x, y);
  return withElement(Json{{"success", true},
                          {"method", "mouse-fallback"},
                          {"message", "AXPress unavailable (" + std::to_string(ax::errorNumber(pressed)) + "); used mouse click"}},
                     record);
}

bool AccessibilityService::hidesItsText(const AxElement& element) {
  return elements_.string(element, ax::kSubrole) == std::string(ax::kSecureTextFieldSubrole);
}

Json AccessibilityService::type(const ElementQuery& query, std::optional<int64_t> index, const std::string& text) {
  Match match = findFirstElement(query, index);
  auto& ax = platform_.accessibility;
  if (ax.setAttributeValue(match.element, ax::kValue, text) == ax::kErrorSuccess) {
    // A write the element took is not yet the text in it: the element is read back, and the answer
    // gives what it holds.
    // A password field shows bullets, not what it holds: it cannot be read back.
    auto held = hidesItsText(match.element) ? std::nullopt : elements_.valueStringOrNumber(match.element);
    Json answer{{"success", !held || text::nfc(*held) == text::nfc(text)},
                {"method", "axSetValue"},
                {"value", held ? Json(*held) : Json(nullptr)},
                {"element", elements_.info(match.element).toJson()}};
    if (!held) answer["message"] = kValueUnread;
    else if (!answer["success"].get<bool>()) answer["message"] = kValueNotTaken;
    return answer;
  }
  scroller_.bring(match.element);
  ElementRecord record = elements_.info(match.element);
  record.box = visibleBox(match.element, record.box);
  int64_t x = record.box.centerX(), y = record.box.centerY();
  if (record.box.width < 1 || record.box.height < 1 || !pointIsOnScreen(x, y)) return offScreenAnswer(record);
  pressOrClick(match.element, x, y);
  Json delivery = TextDelivery(platform_).typeText(text, 0, "auto", false);
  auto ok = delivery.find("ok");
  auto method = delivery.find("method");
  auto message = delivery.find("message");
  auto held = hidesItsText(match.element) ? std::nullopt : elements_.valueStringOrNumber(match.element);
  return Json{{"success", ok != delivery.end() && ok->is_boolean() && ok->get<bool>()},
              {"method", method != delivery.end() && method->is_string() ? method->get<std::string>() : "type"},
              {"value", held ? Json(*held) : Json(nullptr)},
              {"message", message != delivery.end() && message->is_string() ? message->get<std::string>() : ""},
              {"element", record.toJson()}};
}

Json AccessibilityService::getValue(const ElementQuery& query, std::optional<int64_t> index) {
  Match match = findFirstElement(query, index);
  complete(match, query);
  // A password field shows bullets or nothing, whatever it holds: "" would say it is empty.
  if (hidesItsText(match.element)) {
    return Json{{"success", false}, {"method", "secure_text"}, {"message", kSecureValue}, {"element", match.info.toJson()}};
  }
  if (auto value = elements_.valueText(match.element)) {
    return Json{{"success", true}, {"method", "axValue"}, {"value", *value}, {"element", match.info.toJson()}};
  }
  return Json{{"success", true},
              {"method", "axName"},
              {"value", match.info.name},
              {"message", kNameFallback},
              {"element", match.info.toJson()}};
}

std::string AccessibilityService::fnv(const std::string& text) {
  uint64_t hash = kFnvOffset;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(hash));
  return buffer;
}

std::string AccessibilityService::treeHash(int64_t pid) {
  if (pid < 1) return "";
  auto& ax = platform_.accessibility;
  std::string lines;
  for (const auto& values : ax.walkApplicationPrefix(pid32(pid), kTreeHashDepth, kTreeHashElements,
                                                     {ax::kRole, ax::kTitle})) {
    auto* role = std::get_if<std::string>(&values[0]);
    auto* title = std::get_if<std::string>(&values[1]);
    lines += (role ? *role : "") + "|" + (title ? *title : "") + "\n";
  }
  return fnv(lines);
}

std::string AccessibilityService::windowListHash() {
  std::string lines;
  bool first = true;
  for (const auto& window : windows_.listWindows()) {
    if (!first) lines += "\n";
    first = false;
    lines += std::to_string(window.pid) + "|" + window.title;
  }
  return fnv(lines);
}

std::string AccessibilityService::pixelHash(int64_t x, int64_t y) {
  Image image;
  ScreenArea area{clampedCoordinate(x) - kPixelProbeSide / 2, clampedCoordinate(y) - kPixelProbeSide / 2,
                  kPixelProbeSide, kPixelProbeSide};
  if (!platform_.screenImages.grabArea(area, image)) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string sampled;
  size_t end = std::min(image.pixels.size(), kPixelProbeBytes);
  for (size_t i = 0; i < end; i += kPixelProbeStride) {
    uint8_t byte = image.pixels[i];
    if (byte >= 16) sampled += kHex[byte >> 4];
    sampled += kHex[byte & 15];
  }
  return fnv(sampled);
}

Json AccessibilityService::snapshot(std::optional<int64_t> x, std::optional<int64_t> y) {
  int64_t pid = frontmostPid();
  std::string title;
  if (pid > 0) {
    try {
      title = windows_.getWindow(pid, std::nullopt, std::nullopt).title;
    } catch (const HelperError&) {
      // No window for the frontmost application: the title stays empty.
    }
  }
  std::string focusedName, focusedType, value;
  if (auto focused = platform_.accessibility.focusedElementValues({ax::kTitle, ax::kDescription, ax::kRole, ax::kValue})) {
    auto text = [&](size_t i) { return std::get_if<std::string>(&(*focused)[i]); };
    const std::string* name = text(0) ? text(0) : text(1);
    focusedName = name ? *name : "";
    focusedType = text(2) ? *text(2) : "";
    value = text(3) ? *text(3) : "";
  }
  Json result{{"pid", pid},
              {"title", title},
              {"focusedName", focusedName},
              {"focusedType", focusedType},
              {"value", value}};
  result["treeHash"] = treeHash(pid);
  result["targetTreeHash"] = treeHash(pid);
  result["windowListHash"] = windowListHash();
  if (x && y) result["pixelHash"] = pixelHash(*x, *y);
  return result;
}

}  // namespace mirvane
