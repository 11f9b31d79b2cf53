#pragma once
// Reading and operating other applications' interfaces through accessibility: listing a
// window's elements, finding them by name, control type and identifier, pressing them (with a
// guarded mouse fallback), setting and reading their values, and cheap change hashes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "base/Json.h"
#include "services/accessibility/AxElements.h"
#include "services/accessibility/ElementScroller.h"
#include "services/WindowService.h"

namespace mirvane {

// Which elements an element method looks for, read by its row (which holds the defaults). The
// search root is the window `handle`, else the window or application of `pid`, else the window
// whose title contains `title`, else the frontmost application.
struct ElementQuery {
  std::optional<int64_t> handle, pid;
  std::optional<std::string> title;
  std::string name;       // contained in (or equal to, or starting) the element's name; empty matches all
  std::string matchMode;  // "exact", "startswith", else containment (any case)
  std::optional<std::string> controlType, automationId;
  int64_t maxResults;     // the most matches collected ("ax.list": the page size, 1 to 200)
};

class AccessibilityService {
 public:
  // An element that matched a query, with the parts of its record the search compared (name,
  // role, and the identifier when the query names one) as they were when it matched; complete()
  // reads the rest.
  struct Match {
    AxElement element;
    ElementRecord info;
  };

  explicit AccessibilityService(Platform platform);

  // "window.listChildren": the elements of the application owning window `handle`.
  std::vector<Json> listChildren(int64_t handle, int64_t maxDepth);
  // "ax.find", "ax.list", "ax.click", "ax.type", "ax.getValue", "observation.snapshot". `index`
  // chooses among several matches; the snapshot's pixel hash is taken around x, y when both are given.
  std::vector<Json> find(const ElementQuery& query);
  Json list(const ElementQuery& query);
  Json click(const ElementQuery& query, std::optional<int64_t> index, bool allowOccluded);
  Json type(const ElementQuery& query, std::optional<int64_t> index, const std::string& text);
  Json getValue(const ElementQuery& query, std::optional<int64_t> index);
  Json snapshot(std::optional<int64_t> x, std::optional<int64_t> y);

  // The search root of a query: a window handle, a pid, a title or the frontmost application.
  AxElement rootElement(const ElementQuery& query);
  // Matches of a query in walk order (at most `maxResults`).
  // The matches of a search, in walk order. `wentAway` (when given) tells whether the search root,
  // read when the walk began, could no longer be read when it ended: its application quit, and
  // the walk saw only part of it.
  std::vector<Match> collectMatches(const ElementQuery& query, bool* wentAway = nullptr);
  // Reads the rest of a match's record: its box, and its identifier when the search did not.
  void complete(Match& match, const ElementQuery& query);
  // The one element a query names, or notFound / failed errors that say how to narrow it.
  Match findFirstElement(const ElementQuery& query, std::optional<int64_t> index);
  // Whether an element's role satisfies a wanted control type (normalised containment).
  static bool controlMatches(const std::string& controlType, const std::string& wanted);
  // True when the point (screen points, top-left space) lies on a display.
  bool pointIsOnScreen(int64_t x, int64_t y);
  // Why a click at the point would not reach the element ("disabled", "offscreen",
  // "occluded"), or nothing when it would.
  std::optional<std::string> hitReason(const AxElement& element, int64_t x, int64_t y);

  // Hashes: of the accessibility tree of `pid` ("" below 1), of the window list.
  std::string treeHash(int64_t pid);
  std::string windowListHash();
  // Hash of sampled pixel bytes of the 48 x 48 point square centred on (x, y); "" when no image.
  std::string pixelHash(int64_t x, int64_t y);
  // 64-bit FNV-1a of the UTF-8 bytes, lowercase hexadecimal without leading zeros.
  static std::string fnv(const std::string& text);

 private:
  void requireTrust();
  int64_t frontmostPid();
  AxElement rootForWindow(const WindowRecord& window);
  bool isTargetOrDescendant(const AxElement& target, const AxElement& hit);
  // The part of `box` (the element's) that the containers scrolling the element show.
  Box visibleBox(const AxElement& element, Box box);
  Json offScreenAnswer(const ElementRecord& record);
  // Presses the element, falling back to a mouse click at (x, y); the press's result when the
  // fallback was used, nothing when the press worked.
  std::optional<AxResult> pressOrClick(const AxElement& element, int64_t x, int64_t y);
  void mouseClickAt(int64_t x, int64_t y);
  // A password field: what it holds cannot be read back.
  bool hidesItsText(const AxElement& element);

  Platform platform_;
  AxElements elements_;
  ElementScroller scroller_;
  WindowService windows_;
};

}  // namespace mirvane
