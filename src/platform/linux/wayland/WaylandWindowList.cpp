#include "platform/linux/wayland/WaylandWindowList.h"

#include <algorithm>

#include "platform/linux/wayland/SwayIpc.h"

namespace mirvane::linux_backend {
namespace {

Rect rectOf(const Json& r) {
  return Rect{r.value("x", 0.0), r.value("y", 0.0), r.value("width", 0.0), r.value("height", 0.0)};
}

// Collects the views under `node` in focus order: the most recently focused child first.
void collect(const Json& node, bool shownWorkspace, bool floating, std::vector<ListedWindow>& into) {
  const std::string type = node.value("type", "");
  if ((type == "con" || type == "floating_con") && node.contains("pid") && node["pid"].is_number()) {
    ListedWindow w;
    w.id = node.value("id", int64_t{0});
    w.pid = node["pid"].get<int32_t>();
    if (node.contains("name") && node["name"].is_string()) w.title = node["name"].get<std::string>();
    if (node.contains("app_id") && node["app_id"].is_string()) w.appId = node["app_id"].get<std::string>();
    Rect outer = rectOf(node.value("rect", Json::object()));
    Rect inner = rectOf(node.value("window_rect", Json::object()));
    // A title bar sits above the container's rectangle.
    double deco = rectOf(node.value("deco_rect", Json::object())).height;
    w.box = Rect{outer.x, outer.y - deco, outer.width, outer.height + deco};
    w.content = Rect{outer.x + inner.x, outer.y + inner.y, inner.width, inner.height};
    w.shown = shownWorkspace && node.value("visible", false);
    w.floating = floating || type == "floating_con";
    w.focused = node.value("focused", false);
    into.push_back(std::move(w));
  }
  bool shown = shownWorkspace;
  if (type == "workspace") shown = node.value("visible", true) || node.value("focused", false);
  // sway lists children in layout order and the focus order separately, by id.
  std::vector<const Json*> children;
  for (const char* list : {"floating_nodes", "nodes"}) {
    if (!node.contains(list) || !node[list].is_array()) continue;
    for (const auto& child : node[list]) children.push_back(&child);
  }
  std::vector<int64_t> focus;
  if (node.contains("focus") && node["focus"].is_array())
    for (const auto& id : node["focus"]) if (id.is_number()) focus.push_back(id.get<int64_t>());
  auto rank = [&](const Json* child) {
    auto at = std::find(focus.begin(), focus.end(), child->value("id", int64_t{0}));
    return at - focus.begin();
  };
  std::stable_sort(children.begin(), children.end(), [&](const Json* a, const Json* b) { return rank(a) < rank(b); });
  for (const Json* child : children) {
    bool childFloating = floating;
    if (node.contains("floating_nodes") && node["floating_nodes"].is_array())
      for (const auto& f : node["floating_nodes"]) if (&f == child) childFloating = true;
    collect(*child, shown, childFloating, into);
  }
}

}  // namespace

std::vector<ListedWindow> WaylandWindowList::frontToBack() {
  WaylandConnection& c = wayland_.require();
  c.roundtrip();
  const Point origin = c.primaryOrigin();
  std::vector<ListedWindow> windows;
  if (auto tree = SwayIpc::request(SwayIpc::kGetTree)) collect(*tree, true, false, windows);
  // The compositor's toplevels join the tree's views by app id and title, in order.
  std::vector<const WaylandToplevel*> toplevels = c.toplevels();
  std::vector<bool> taken(toplevels.size(), false);
  for (auto& w : windows) {
    if (w.box) w.box = Rect{w.box->x - origin.x, w.box->y - origin.y, w.box->width, w.box->height};
    if (w.content) w.content = Rect{w.content->x - origin.x, w.content->y - origin.y, w.content->width, w.content->height};
    for (size_t i = 0; i < toplevels.size(); ++i) {
      if (taken[i] || toplevels[i]->appId != w.appId || toplevels[i]->title != w.title) continue;
      taken[i] = true;
      w.toplevel = toplevels[i];
      if (toplevels[i]->minimized) w.shown = false;
      break;
    }
  }
  // Toplevels the tree does not know (another compositor, or no sway socket) come without boxes.
  for (size_t i = 0; i < toplevels.size(); ++i) {
    if (taken[i]) continue;
    ListedWindow w;
    w.id = -static_cast<int64_t>(i + 1);
    w.title = toplevels[i]->title;
    w.appId = toplevels[i]->appId;
    w.shown = !toplevels[i]->minimized;
    w.focused = toplevels[i]->activated;
    w.toplevel = toplevels[i];
    windows.push_back(std::move(w));
  }
  std::stable_sort(windows.begin(), windows.end(), [](const ListedWindow& a, const ListedWindow& b) {
    auto key = [](const ListedWindow& w) { return std::tuple(!w.focused, !w.shown, !w.floating); };
    return key(a) < key(b);
  });
  return windows;
}

bool WaylandWindowList::activate(int64_t id) {
  for (const auto& w : frontToBack()) {
    if (w.id != id) continue;
    if (w.toplevel) {
      wayland_.activate(*w.toplevel);
      wayland_.roundtrip();
      return true;
    }
    return id > 0 && SwayIpc::request(SwayIpc::kRunCommand, "[con_id=" + std::to_string(id) + "] focus").has_value();
  }
  return false;
}

}  // namespace mirvane::linux_backend
