#include "platform/linux/x11/EwmhReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/randr.h>
#include <xcb/res.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/PlatformFault.h"
#include "platform/linux/x11/XcbSupport.h"

namespace mirvane::linux_backend {
namespace {

constexpr const char* kAtomNames[EwmhReader::kAtomCount] = {
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_FRAME_EXTENTS",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "_NET_SUPPORTING_WM_CHECK",
};

// Window levels in the spirit of the platform the protocol speaks of: only 0 is a normal window.
constexpr int64_t kFloatingLayer = 3;
constexpr int64_t kDockLayer = 20;
constexpr int64_t kMenuLayer = 24;
constexpr int64_t kPopupLayer = 101;

// Pager source indication: window managers honour activation requests from pagers unconditionally.
constexpr uint32_t kSourcePager = 2;

std::optional<uint32_t> pidFromResources(xcb_connection_t* c, xcb_res_query_client_ids_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, cookie, &error));
  std::free(error);
  if (!reply) return std::nullopt;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
      return *xcb_res_client_id_value_value(it.data);
  }
  return std::nullopt;
}

bool hasResourceExtension(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
  return ext && ext->present;
}

}  // namespace

xcb_connection_t* EwmhReader::connection() { return xcbOf(x11_); }

xcb_connection_t* EwmhReader::requireConnection() {
  xcb_connection_t* c = connection();
  if (!c) throw PlatformFault(PlatformFault::Kind::noDisplay);
  return c;
}

xcb_window_t EwmhReader::root() { return static_cast<xcb_window_t>(x11_.root()); }

bool EwmhReader::internAtoms() {
  // Atoms belong to one server: a new connection asks for them again.
  const uint64_t generation = x11_.generation();
  std::lock_guard lock(atomsMutex_);
  if (atomsGeneration_ == generation) return haveAtoms_;
  xcb_connection_t* c = connection();
  if (!c) return false;
  xcb_intern_atom_cookie_t cookies[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i)
    cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
  bool all = true;
  for (int i = 0; i < kAtomCount; ++i) {
    XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    if (reply) atoms_[i] = reply->atom;
    else all = false;
  }
  haveAtoms_ = all;
  atomsGeneration_ = generation;
  std::lock_guard namesLock(atomNamesMutex_);
  atomNames_.clear();
  return haveAtoms_;
}

xcb_atom_t EwmhReader::atom(AtomId id) { return internAtoms() ? atoms_[id] : xcb_atom_t{XCB_ATOM_NONE}; }

std::vector<Monitor> EwmhReader::monitors() {
  xcb_connection_t* c = connection();
  if (!c || !internAtoms()) return {};  // interning also forgets an earlier server's monitor names
  std::vector<Monitor> list;
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr && randr->present) {
    XcbPtr<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root(), 1), nullptr));
    if (reply) {
      // An atom names the same text for the server's life, so each monitor name is asked once.
      std::vector<std::pair<size_t, xcb_atom_t>> unnamed;
      std::vector<xcb_get_atom_name_cookie_t> names;
      std::lock_guard lock(atomNamesMutex_);
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
           xcb_randr_monitor_info_next(&it)) {
        list.push_back(Monitor{"", it.data->x, it.data->y, it.data->width, it.data->height, it.data->primary != 0});
        if (auto known = atomNames_.find(it.data->name); known != atomNames_.end()) {
          list.back().name = known->second;
        } else {
          unnamed.emplace_back(list.size() - 1, it.data->name);
          names.push_back(xcb_get_atom_name(c, it.data->name));
        }
      }
      for (size_t i = 0; i < names.size(); ++i) {
        XcbPtr<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, names[i], nullptr));
        if (!name) continue;
        auto& [index, atom] = unnamed[i];
        list[index].name.assign(xcb_get_atom_name_name(name.get()),
                                static_cast<size_t>(xcb_get_atom_name_name_length(name.get())));
        atomNames_[atom] = list[index].name;
      }
    }
  }
  if (list.empty()) {
    XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, root()), nullptr));
    if (!geometry) return {};
    list.push_back(Monitor{"screen", 0, 0, geometry->width, geometry->height, true});
  }
  auto primary = std::find_if(list.begin(), list.end(), [](const Monitor& m) { return m.primary; });
  if (primary == list.end())
    primary = std::find_if(list.begin(), list.end(), [](const Monitor& m) { return m.x == 0 && m.y == 0; });
  if (primary == list.end()) primary = list.begin();
  std::rotate(list.begin(), primary, primary + 1);
  return list;
}

std::optional<Monitor> EwmhReader::workArea() {
  xcb_connection_t* c = connection();
  if (!c || !internAtoms()) return std::nullopt;
  auto areaCookie = requestProperty(c, root(), atom(kNetWorkarea));
  auto desktopCookie = requestProperty(c, root(), atom(kNetCurrentDesktop), 1);
  auto areas = cardinals(propertyReply(c, areaCookie).get());
  uint32_t desktop = firstCardinal(propertyReply(c, desktopCookie).get()).value_or(0);
  if (areas.size() < 4) return std::nullopt;
  if ((static_cast<size_t>(desktop) + 1) * 4 > areas.size()) desktop = 0;
  const uint32_t* a = &areas[desktop * 4];
  return Monitor{"", static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1]), static_cast<int32_t>(a[2]),
                 static_cast<int32_t>(a[3]), false};
}

std::optional<xcb_window_t> EwmhReader::activeWindow() {
  xcb_connection_t* c = connection();
  if (!c || !internAtoms()) return std::nullopt;
  auto active = firstCardinal(propertyReply(c, requestProperty(c, root(), atom(kNetActiveWindow), 1)).get());
  if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
  return *active;
}

std::vector<std::optional<uint32_t>> EwmhReader::ownerPids(const std::vector<xcb_window_t>& windows) {
  std::vector<std::optional<uint32_t>> pids(windows.size());
  std::vector<xcb_window_t> unknown;
  {
    // A window listed before keeps its owner until the watch reports a change of it.
    std::lock_guard lock(keptMutex_);
    forgetChanged();
    for (size_t i = 0; i < windows.size(); ++i) {
      if (auto it = kept_.find(windows[i]); it != kept_.end()) {
        pids[i] = it->second.pid;
      } else {
        unknown.push_back(windows[i]);
      }
    }
  }
  if (unknown.empty()) return pids;
  auto read = readOwnerPids(unknown);
  for (size_t i = 0, next = 0; i < windows.size(); ++i) {
    if (next < unknown.size() && windows[i] == unknown[next]) pids[i] = read[next++];
  }
  return pids;
}

void EwmhReader::forgetChanged() {
  WindowWatch::Changes changes = watch_.takeChanges();
  const uint64_t generation = x11_.generation();
  if (changes.all || keptGeneration_ != generation || changes.windows.count(trustedCheck_)) trustedCheck_ = 0;
  if (changes.all || keptGeneration_ != generation) kept_.clear();
  keptGeneration_ = generation;
  for (xcb_window_t w : changes.windows) kept_.erase(w);
}

std::vector<std::optional<uint32_t>> EwmhReader::readOwnerPids(const std::vector<xcb_window_t>& windows) {
  xcb_connection_t* c = connection();
  std::vector<std::optional<uint32_t>> pids(windows.size());
  if (!c || !internAtoms()) return pids;
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t w : windows) cookies.push_back(requestProperty(c, w, atom(kNetWmPid), 1));
  for (size_t i = 0; i < windows.size(); ++i) pids[i] = firstCardinal(propertyReply(c, cookies[i]).get());
  // Many clients never set _NET_WM_PID; the X server itself knows the pid of a local client.
  if (hasResourceExtension(c)) {
    std::vector<std::pair<size_t, xcb_res_query_client_ids_cookie_t>> asked;
    for (size_t i = 0; i < windows.size(); ++i) {
      if (pids[i] && *pids[i] != 0) continue;
      xcb_res_client_id_spec_t client{windows[i], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
      asked.emplace_back(i, xcb_res_query_client_ids(c, 1, &client));
    }
    for (auto& [i, cookie] : asked) pids[i] = pidFromResources(c, cookie);
  }
  return pids;
}

EwmhReader::Stack EwmhReader::readStack(xcb_connection_t* c) {
  Stack stack;
  auto stackingCookie = requestProperty(c, root(), atom(kNetClientListStacking), 65536);
  auto listCookie = requestProperty(c, root(), atom(kNetClientList), 65536);
  auto checkCookie = requestProperty(c, root(), atom(kNetSupportingWmCheck), 1);
  auto activeCookie = requestProperty(c, root(), atom(kNetActiveWindow), 1);
  auto treeCookie = xcb_query_tree_unchecked(c, root());
  auto stacking = propertyReply(c, stackingCookie);
  auto list = propertyReply(c, listCookie);
  auto check = firstCardinal(propertyReply(c, checkCookie).get());
  stack.active = firstCardinal(propertyReply(c, activeCookie).get()).value_or(XCB_WINDOW_NONE);
  XcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    stack.topLevels.assign(children, children + xcb_query_tree_children_length(tree.get()));
  }
  // A manager that runs names a window of its own that names itself; one that went away leaves its
  // lists behind. It publishes at least one of the two lists: xfwm4 leaves the stacking one out
  // while it manages a single window. Their order is only a hint (some managers never update it).
  if ((stacking || list) && check) {
    // Checked once and then followed: the watch reports the check window's end with its manager's.
    std::lock_guard lock(keptMutex_);
    forgetChanged();
    if (*check != trustedCheck_ &&
        firstCardinal(propertyReply(c, requestProperty(c, *check, atom(kNetSupportingWmCheck), 1)).get()) == check) {
      watch_.follow({*check});
      trustedCheck_ = *check;
    }
    stack.managerLists = *check == trustedCheck_;
  }
  std::set<xcb_window_t> seen;
  for (const auto* property : {stacking.get(), list.get()}) {
    for (uint32_t w : cardinals(property))
      if (w != XCB_WINDOW_NONE && seen.insert(w).second) stack.clients.push_back(w);
  }
  return stack;
}

std::vector<EwmhReader::TopLevel> EwmhReader::shownTopLevels(xcb_connection_t* c,
                                                             const std::vector<xcb_window_t>& topLevels) {
  std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> asked;
  asked.reserve(topLevels.size());
  for (xcb_window_t w : topLevels)
    asked.emplace_back(xcb_get_window_attributes_unchecked(c, w), xcb_get_geometry_unchecked(c, w));
  std::vector<TopLevel> shown;
  for (size_t i = 0; i < topLevels.size(); ++i) {
    XcbPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, asked[i].first, nullptr));
    XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, asked[i].second, nullptr));
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
      continue;
    const int32_t border = 2 * geometry->border_width;
    shown.push_back(TopLevel{topLevels[i], attributes->override_redirect != 0, geometry->x, geometry->y,
                             geometry->width + border, geometry->height + border});
  }
  return shown;
}

std::vector<xcb_window_t> EwmhReader::framesOf(xcb_connection_t* c, const std::vector<xcb_window_t>& windows) {
  // Climbed one level per round trip for all windows at once; frames are rarely more than two deep.
  constexpr int kMaxDepth = 16;
  std::vector<xcb_window_t> frames(windows.size(), 0), current = windows, between;
  std::vector<size_t> open(windows.size());
  for (size_t i = 0; i < open.size(); ++i) open[i] = i;
  const xcb_window_t rootWindow = root();
  for (int depth = 0; depth < kMaxDepth && !open.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(open.size());
    for (size_t i : open) cookies.push_back(xcb_query_tree_unchecked(c, current[i]));
    std::vector<size_t> next;
    for (size_t k = 0; k < open.size(); ++k) {
      XcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookies[k], nullptr));
      const size_t i = open[k];
      if (!tree || tree->parent == XCB_WINDOW_NONE) continue;
      if (tree->parent == rootWindow) {
        frames[i] = current[i];
      } else {
        current[i] = tree->parent;
        between.push_back(tree->parent);
        next.push_back(i);
      }
    }
    open = std::move(next);
  }
  // A window between a client and its frame moves the client when it moves inside the frame: it
  // is followed like the client (the root's children, the frames, are followed with the root).
  std::set<xcb_window_t> isFrame(frames.begin(), frames.end());
  between.erase(std::remove_if(between.begin(), between.end(), [&](xcb_window_t w) { return isFrame.count(w) > 0; }),
                between.end());
  watch_.follow(between);
  return frames;
}

std::vector<ManagedWindow> EwmhReader::windowOwners() {
  xcb_connection_t* c = connection();
  if (!c || !internAtoms()) return {};
  Stack stack = readStack(c);
  if (!stack.managerLists) return windowsFrontToBack();
  auto pids = ownerPids(stack.clients);
  std::vector<ManagedWindow> list(stack.clients.size());
  for (size_t i = 0; i < stack.clients.size(); ++i) {
    list[i].id = stack.clients[i];
    list[i].pid = pids[i];
  }
  return list;
}

std::vector<ManagedWindow> EwmhReader::windowsFrontToBack(Listed listed) {
  xcb_connection_t* c = connection();
  if (!c || !internAtoms()) return {};
  // Nothing notified since the last listing was read: the desktop is as it was, and so is the list.
  const uint64_t settled = listed == Listed::windows ? watch_.settledCount() : 0;
  const uint64_t generation = x11_.generation();
  if (listed == Listed::windows) {
    std::lock_guard lock(keptMutex_);
    if (listing_ && listing_->settled == settled && listing_->generation == generation) return listing_->windows;
  }
  Stack stack = readStack(c);
  // Without a manager, and for everything that can cover a point, the shown top-levels are read.
  std::vector<TopLevel> shown;
  if (!stack.managerLists || listed == Listed::everyShown) shown = shownTopLevels(c, stack.topLevels);
  if (!stack.managerLists) {
    // With no manager, the windows are the top-levels that are no menu or tooltip; those without a
    // name are dropped once their properties are read.
    for (const TopLevel& t : shown)
      if (!t.overrideRedirect) stack.clients.push_back(t.id);
  }
  const std::vector<xcb_window_t>& ids = stack.clients;
  std::lock_guard lock(keptMutex_);

  // Asked after the list's round trip: every change the server made before it is reported.
  forgetChanged();
  std::map<xcb_window_t, KeptWindow> stillListed;
  std::vector<xcb_window_t> unread;
  for (xcb_window_t w : ids) {
    if (auto it = kept_.find(w); it != kept_.end()) {
      stillListed.insert(*it);
    } else {
      unread.push_back(w);
    }
  }
  kept_ = std::move(stillListed);  // windows no longer listed are forgotten
  // Followed before they are read, so that no change after the reading goes unnoticed.
  watch_.follow(unread);

  // Properties and frames are read only for windows new or changed; every request is sent before
  // any reply is awaited.
  std::vector<PropertyRequests> properties;
  properties.reserve(unread.size());
  for (xcb_window_t w : unread) {
    properties.push_back(PropertyRequests{requestProperty(c, w, atom(kNetWmName)), requestProperty(c, w, XCB_ATOM_WM_NAME),
                                          requestProperty(c, w, XCB_ATOM_WM_CLASS),
                                          requestProperty(c, w, atom(kNetWmWindowType)),
                                          requestProperty(c, w, atom(kNetWmState)),
                                          requestProperty(c, w, atom(kNetFrameExtents), 4)});
  }
  // Sent now so that these round trips overlap with reading the replies above.
  auto pids = readOwnerPids(unread);
  auto frames = stack.managerLists ? framesOf(c, unread) : unread;
  for (size_t i = 0; i < unread.size(); ++i) {
    KeptWindow k = readKept(c, unread[i], properties[i], pids[i]);
    k.frame = frames[i];
    kept_[unread[i]] = std::move(k);
  }

  // Front to back as the X server stacks the frames: the lists' own order can be stale.
  std::map<xcb_window_t, size_t> height;
  for (size_t i = 0; i < stack.topLevels.size(); ++i) height[stack.topLevels[i]] = i;
  struct Entry {
    xcb_window_t id;
    size_t height, hint;
  };
  std::vector<Entry> order;
  for (size_t i = 0; i < ids.size(); ++i) {
    const KeptWindow& k = kept_[ids[i]];
    auto h = height.find(k.frame);
    if (h == height.end()) continue;  // gone, or not a window of this screen
    if (!stack.managerLists && (!k.title || k.title->empty())) continue;
    order.push_back(Entry{ids[i], h->second, i});
  }
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    return a.height != b.height ? a.height > b.height : a.hint > b.hint;
  });

  // What changes with every move and stacking change is read each time.
  struct Placement {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    std::optional<xcb_get_geometry_cookie_t> frame;
  };
  std::vector<Placement> placements;
  placements.reserve(order.size());
  const xcb_window_t rootWindow = root();
  for (const Entry& e : order) {
    const KeptWindow& k = kept_[e.id];
    Placement p{xcb_get_window_attributes_unchecked(c, e.id), xcb_get_geometry_unchecked(c, e.id),
                xcb_translate_coordinates_unchecked(c, e.id, rootWindow, 0, 0), std::nullopt};
    // A manager that tells no frame extents (i3) still draws its frame: the frame window is it
    // (with no manager, the window itself, border included).
    if (!k.hasExtents && k.frame != 0) p.frame = xcb_get_geometry_unchecked(c, k.frame);
    placements.push_back(p);
  }

  std::vector<ManagedWindow> list(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    ManagedWindow& m = list[i];
    const Placement& p = placements[i];
    const KeptWindow& k = kept_[order[i].id];
    m.id = order[i].id;
    m.frame = k.frame;
    m.pid = k.pid;
    m.title = k.title;
    m.wmClass = k.wmClass;
    m.desktop = k.desktop;
    m.layer = k.layer;

    XcbPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
    XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
    XcbPtr<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(c, p.position, nullptr));
    XcbPtr<xcb_get_geometry_reply_t> frame(p.frame ? xcb_get_geometry_reply(c, *p.frame, nullptr) : nullptr);
    m.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !k.hidden;
    if (frame) {
      m.hasGeometry = true;
      m.x = frame->x;
      m.y = frame->y;
      m.width = frame->width + 2 * frame->border_width;
      m.height = frame->height + 2 * frame->border_width;
    } else if (geometry && position) {
      // The frame the user sees: the client area plus the decorations the window manager drew.
      m.hasGeometry = true;
      m.x = position->dst_x - static_cast<int32_t>(k.left);
      m.y = position->dst_y - static_cast<int32_t>(k.top);
      m.width = geometry->width + static_cast<int32_t>(k.left + k.right);
      m.height = geometry->height + static_cast<int32_t>(k.top + k.bottom);
    }
  }
  if (listed == Listed::windows) {
    bringActiveForward(list, stack.active);
    listing_ = KeptListing{settled, generation, list};
    return list;
  }

  // Every other shown top-level, in the X server's order among the windows: menus, tooltips and
  // windows of no list cover what is under them too.
  std::set<xcb_window_t> framed;
  for (const ManagedWindow& m : list) framed.insert(m.frame);
  std::vector<ManagedWindow> others;
  std::vector<xcb_window_t> otherIds;
  for (const TopLevel& t : shown) {
    if (framed.count(t.id)) continue;
    ManagedWindow m;
    m.id = m.frame = t.id;
    m.managed = false;
    m.viewable = true;
    m.layer = kPopupLayer;
    m.hasGeometry = true;
    m.x = t.x;
    m.y = t.y;
    m.width = t.width;
    m.height = t.height;
    others.push_back(m);
    otherIds.push_back(t.id);
  }
  auto otherPids = readOwnerPids(otherIds);
  for (size_t i = 0; i < others.size(); ++i) others[i].pid = otherPids[i];
  list.insert(list.end(), others.begin(), others.end());
  std::stable_sort(list.begin(), list.end(), [&](const ManagedWindow& a, const ManagedWindow& b) {
    return height.at(a.frame) > height.at(b.frame);
  });
  return list;
}

void EwmhReader::bringActiveForward(std::vector<ManagedWindow>& list, xcb_window_t active) {
  // A tiling manager (i3) restacks nothing when it focuses a window: windows side by side keep
  // whatever stacking they had. The active window goes before the windows stacked above it for
  // as long as none of them covers any part of it, which changes nothing on the screen.
  auto it = std::find_if(list.begin(), list.end(), [&](const ManagedWindow& w) { return w.id == active; });
  if (it == list.end() || !it->hasGeometry) return;
  auto overlaps = [&](const ManagedWindow& w) {
    return w.viewable && w.hasGeometry && w.x < it->x + it->width && it->x < w.x + w.width &&
           w.y < it->y + it->height && it->y < w.y + w.height;
  };
  auto to = it;
  while (to != list.begin() && !overlaps(*(to - 1))) --to;
  std::rotate(to, it, it + 1);
}

EwmhReader::KeptWindow EwmhReader::readKept(xcb_connection_t* c, xcb_window_t id, const PropertyRequests& asked,
                                            std::optional<uint32_t> pid) {
  KeptWindow k;
  k.pid = pid;
  auto netName = propertyReply(c, asked.netName);
  auto name = propertyReply(c, asked.name);
  auto wmClass = propertyReply(c, asked.wmClass);
  auto types = cardinals(propertyReply(c, asked.type).get());
  auto states = cardinals(propertyReply(c, asked.state).get());
  auto extents = cardinals(propertyReply(c, asked.extents).get());

  // Titles are read whole, however long.
  if (netName) k.title = propertyText(wholeBytes(c, id, atom(kNetWmName), netName.get()), netName->type);
  else if (name) k.title = propertyText(wholeBytes(c, id, XCB_ATOM_WM_NAME, name.get()), name->type);
  if (wmClass) {
    // WM_CLASS holds "instance\0class\0".
    std::string raw = bytes(wmClass.get());
    size_t nul = raw.find('\0');
    if (nul != std::string::npos) {
      std::string cls = raw.substr(nul + 1);
      if (size_t end = cls.find('\0'); end != std::string::npos) cls.resize(end);
      if (!cls.empty()) k.wmClass = propertyText(cls, wmClass->type);
    }
  }

  auto has = [](const std::vector<uint32_t>& values, xcb_atom_t a) {
    return std::find(values.begin(), values.end(), a) != values.end();
  };
  k.hidden = has(states, atom(kStateHidden));
  k.desktop = has(types, atom(kTypeDesktop));
  if (has(types, atom(kTypeDock))) k.layer = kDockLayer;
  else if (has(types, atom(kTypeToolbar)) || has(types, atom(kTypeMenu))) k.layer = kMenuLayer;
  else if (has(types, atom(kTypeDropdownMenu)) || has(types, atom(kTypePopupMenu)) ||
           has(types, atom(kTypeTooltip)) || has(types, atom(kTypeNotification)))
    k.layer = kPopupLayer;
  else if (has(states, atom(kStateAbove))) k.layer = kFloatingLayer;
  if (extents.size() == 4) {
    k.hasExtents = true;
    k.left = extents[0];
    k.right = extents[1];
    k.top = extents[2];
    k.bottom = extents[3];
  }
  return k;
}

void EwmhReader::requestActivation(xcb_window_t window) {
  xcb_connection_t* c = connection();
  if (!c || !internAtoms()) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(kNetActiveWindow);
  event.data.data32[0] = kSourcePager;
  event.data.data32[1] = serverTime();
  xcb_send_event(c, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

}  // namespace mirvane::linux_backend

namespace mirvane::linux_backend {

xcb_timestamp_t EwmhReader::serverTime() {
  Display* d = x11_.display();
  if (!d) return XCB_CURRENT_TIME;
  std::lock_guard lock(timeWindowMutex_);
  if (timeWindow_ == 0) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    timeWindow_ = static_cast<xcb_window_t>(XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, CopyFromParent,
                                                          InputOnly, CopyFromParent, CWEventMask, &attributes));
  }
  if (timeWindow_ == 0) return XCB_CURRENT_TIME;
  XChangeProperty(d, timeWindow_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  // Once the round trip is back, the server has sent the event our change caused.
  XSync(d, False);
  XEvent event;
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  while (XCheckTypedWindowEvent(d, timeWindow_, PropertyNotify, &event))
    time = static_cast<xcb_timestamp_t>(event.xproperty.time);
  return time;
}

}  // namespace mirvane::linux_backend
