#include "platform/linux/atspi/AtspiApplicationTree.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/atspi/AtspiCalls.h"

namespace mirvane::linux_backend {
namespace {

using atspi_calls::CallBatch;
using atspi_calls::kAccessibleInterface;
using atspi_calls::objectPath;
using atspi_calls::referenceBus;
using atspi_calls::stateBits;

// One item of GetItems: reference, application, parent, index in parent, child count,
// interfaces, name, role, description, state set.
constexpr char kCacheItemSignature[] = "((so)(so)(so)iiassusau)";

// The changes of an element's own attributes that applications report, by the event types
// libatspi names them with: names, role, and the states walks take from the tree. Every
// application on the bus sends these to us once asked for, so no more are asked for than used.
constexpr const char* kItemEvents[] = {
    "object:property-change:accessible-name", "object:property-change:accessible-description",
    "object:property-change:accessible-role", "object:state-changed:enabled",
    "object:state-changed:focused",           "object:state-changed:defunct",
    "object:state-changed:multi-line"};
constexpr char kChildrenEvent[] = "object:children-changed";
// GTK reorders the children of its boxes without a children event; the children that moved report
// new bounds when the window is laid out again, and that is the only sign of a reorder it gives.
constexpr char kBoundsEvent[] = "object:bounds-changed";

// A listing at least this long is checked by its count (see ChildrenCheck).
constexpr size_t kCountedListing = 64;

// Kinds of element that hold no children in the toolkits we know (GTK shows a button's label
// as its name, not as a child).
bool childless(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_SLIDER:
      return true;
    default:
      return false;
  }
}

// Past this many changed elements, taking the whole tree again costs less than reading them.
constexpr size_t kMostRereads = 256;
// Trees kept at most; the one used least recently goes first (its application may have quit).
constexpr size_t kMostTrees = 16;

// The call that asks an application for its whole tree.
DBusMessagePtr itemsCall(const std::string& busName) {
  return DBusMessagePtr(dbus_message_new_method_call(busName.c_str(), atspi_calls::kCachePath,
                                                     atspi_calls::kCacheInterface, "GetItems"));
}

std::string basicString(DBusMessageIter& field) {
  const char* s = nullptr;
  dbus_message_iter_get_basic(&field, &s);
  dbus_message_iter_next(&field);
  return s ? s : "";
}


// Whether the application answers at all. Its answer also comes after every event it sent
// before, so once it is here those events are queued for delivery.
bool answers(const std::string& busName) {
  DBusMessagePtr m(dbus_message_new_method_call(busName.c_str(), atspi_calls::kApplicationRootPath,
                                                DBUS_INTERFACE_PEER, "Ping"));
  if (!m) return false;
  DBusErrorSlot error;
  DBusMessagePtr reply(atspi_calls::unanswering::callAndWait(busName, m.get(), error.get()));
  // An application that answers with an error (it does not know Ping) still answered.
  return reply || !(error.is(DBUS_ERROR_SERVICE_UNKNOWN) || error.is(DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                    error.is(DBUS_ERROR_NO_REPLY) || error.is(DBUS_ERROR_TIMEOUT) ||
                    error.is(DBUS_ERROR_DISCONNECTED));
}

}  // namespace

// ---- ApplicationTree -------------------------------------------------------------------------

std::shared_ptr<ApplicationTree> ApplicationTree::take(const std::string& busName) {
  if (busName.empty()) return nullptr;
  DBusMessagePtr m = itemsCall(busName);
  if (!m) return nullptr;
  DBusMessagePtr reply(atspi_calls::unanswering::callAndWait(busName, m.get()));
  return reply ? fromItems(busName, reply.get()) : nullptr;
}

std::shared_ptr<ApplicationTree> ApplicationTree::fromItems(const std::string& busName, DBusMessage* reply) {
  auto tree = std::make_shared<ApplicationTree>();
  tree->busName_ = busName;
  if (!tree->parse(reply)) return nullptr;
  tree->order();
  return tree;
}

std::shared_ptr<ApplicationTree> ApplicationTree::rooted(const std::string& busName) {
  if (busName.empty()) return nullptr;
  auto tree = std::make_shared<ApplicationTree>();
  tree->busName_ = busName;
  tree->partial_ = true;
  tree->items_.try_emplace(atspi_calls::kApplicationRootPath);
  tree->unread_.insert(atspi_calls::kApplicationRootPath);
  return tree;
}

const ApplicationTree::Item* ApplicationTree::find(const std::string& path) const {
  if (staleItems_.count(path) || unread_.count(path)) return nullptr;
  auto it = items_.find(path);
  return it == items_.end() ? nullptr : &it->second;
}

const std::vector<std::string>* ApplicationTree::children(const std::string& path) const {
  // A listing the application's cache keeps no full account of holds once a search confirmed it.
  if (incomplete_.count(path) && !confirmed_.count(path)) return nullptr;
  return held(path);
}

const std::vector<std::string>* ApplicationTree::held(const std::string& path) const {
  static const std::vector<std::string> none;
  auto item = items_.find(path);
  auto it = children_.find(path);
  if (it == children_.end()) return item != items_.end() && item->second.childCount == 0 ? &none : nullptr;
  if (item != items_.end() && item->second.childCount != static_cast<int>(it->second.size())) return nullptr;
  return &it->second;
}

const std::vector<std::string>* ApplicationTree::listing(const std::string& path) const {
  auto it = children_.find(path);
  return it == children_.end() ? nullptr : &it->second;
}

std::optional<std::vector<std::string>> ApplicationTree::childPaths(DBusMessage* reply) const {
  DBusMessageIter iter, list;
  if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  std::vector<std::string> paths;
  dbus_message_iter_recurse(&iter, &list);
  while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
    if (referenceBus(list) != busName_) return std::nullopt;
    paths.push_back(objectPath(list));
  }
  return paths;
}

ApplicationTree::ChildrenCheck ApplicationTree::childrenCheck(const std::string& path) const {
  if (confirmed_.count(path) && held(path)) return ChildrenCheck::none;
  if (changedChildren_.count(path)) return ChildrenCheck::list;
  const auto* known = children(path);
  const Item* item = find(path);
  if (!known || !item) return ChildrenCheck::list;
  if (known->empty() && childless(item->role)) return ChildrenCheck::none;
  return known->size() >= kCountedListing ? ChildrenCheck::count : ChildrenCheck::list;
}

const std::vector<std::string>* ApplicationTree::childrenCounted(const std::string& path, int32_t count) const {
  if (changedChildren_.count(path)) return nullptr;
  const auto* known = children(path);
  return known && static_cast<int32_t>(known->size()) == count ? known : nullptr;
}

void ApplicationTree::childrenChanged(const std::string& path) {
  if (items_.count(path) || children_.count(path)) changedChildren_.insert(path);
}

void ApplicationTree::moved(const std::string& path) {
  auto item = items_.find(path);
  if (item != items_.end() && !item->second.parent.empty()) changedChildren_.insert(item->second.parent);
}

void ApplicationTree::listed(const std::string& parent, std::vector<std::string> paths) {
  changedChildren_.erase(parent);
  auto known = children_.find(parent);
  // An empty listing is kept too: it tells later walks that the element holds no children.
  if (known == children_.end() || known->second != paths) setChildren(parent, std::move(paths));
}

std::optional<std::string> ApplicationTree::childPath(DBusMessage* reply) const {
  DBusMessageIter iter;
  if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT ||
      referenceBus(iter) != busName_) {
    return std::nullopt;
  }
  return objectPath(iter);
}

void ApplicationTree::listedFirst(const std::string& parent, std::vector<std::string> paths, int32_t count) {
  changedChildren_.erase(parent);
  setChildren(parent, std::move(paths));
  if (auto item = items_.find(parent); item != items_.end()) item->second.childCount = count;
}

bool ApplicationTree::firstHold(const std::string& parent, int32_t count) const {
  const Item* item = find(parent);
  return item && item->childCount == count && children_.count(parent) && !changedChildren_.count(parent);
}

std::optional<std::vector<std::string>> ApplicationTree::descendants(const std::string& path) const {
  std::vector<std::string> walk;
  std::vector<const std::string*> pending{&path};
  while (!pending.empty()) {
    const std::string* current = pending.back();
    pending.pop_back();
    if (current != &path) walk.push_back(*current);
    const auto* children = held(*current);
    if (!children) return std::nullopt;
    for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(&*it);
  }
  return walk;
}

void ApplicationTree::confirmBelow(const std::string& path) {
  if (!searches_ || confirmed_.count(path) || searchedBelow_.count(path)) return;
  auto expected = descendants(path);
  if (!expected) return;
  // Asked once per request: an answer that disagrees leaves the listings below to be asked for
  // one by one.
  searchedBelow_.insert(path);
  searchedBelow_.insert(expected->begin(), expected->end());
  CallBatch batch(busName_, path);
  size_t search = batch.callWith(atspi_calls::kCollectionInterface, "GetMatches", [](DBusMessageIter& args) {
    atspi_calls::appendCollectionSearch(args, 0, 0, true);
  });
  DBusMessage* reply = batch.reply(search);
  if (!reply) {
    // An application that answered, with an error, has no collection interface.
    if (!atspi_calls::unanswering::contains(busName_)) searches_ = false;
    return;
  }
  auto found = childPaths(reply);
  if (!found || *found != *expected) return;
  // The listings hold as they are, whatever moves the application reported since they were taken.
  confirmed_.insert(path);
  changedChildren_.erase(path);
  for (const auto& below : *expected) {
    confirmed_.insert(below);
    changedChildren_.erase(below);
  }
}

void ApplicationTree::forgetConfirmations() {
  confirmed_.clear();
  searchedBelow_.clear();
}

void ApplicationTree::identified(const std::string& path, std::string identifier) {
  if (auto item = items_.find(path); item != items_.end()) item->second.identifier = std::move(identifier);
}

void ApplicationTree::itemChanged(const std::string& path) {
  if (items_.count(path)) staleItems_.insert(path);
}

bool ApplicationTree::refresh() {
  if (staleItems_.empty()) return true;
  if (staleItems_.size() > kMostRereads) return false;
  Reads reads(*this);
  for (const auto& path : staleItems_) reads.add(path);
  reads.apply();
  return true;
}

struct ApplicationTree::Reads::Read {
  std::string path;
  CallBatch batch;
  size_t role = 0, properties = 0, states = 0;
  Read(const std::string& busName, const std::string& p) : path(p), batch(busName, p) {}
};

void ApplicationTree::Reads::add(const std::string& path) {
  auto r = std::make_shared<Read>(tree_.busName_, path);
  r->role = r->batch.call(kAccessibleInterface, "GetRole");
  // Names and the count of children in one call: each call costs the application more than the
  // few properties it answers besides.
  r->properties = r->batch.callWithString(DBUS_INTERFACE_PROPERTIES, "GetAll", kAccessibleInterface);
  r->states = r->batch.call(kAccessibleInterface, "GetState");
  reads_.push_back(std::move(r));
}

namespace {
// The name, description and count of children in a GetAll reply of the Accessible interface; false
// when the reply does not hold all three.
bool takeProperties(DBusMessage* reply, ApplicationTree::Item& item) {
  int taken = 0;
  DBusMessageIter iter, dict;
  if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return false;
  }
  dbus_message_iter_recurse(&iter, &dict);
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, variant;
    dbus_message_iter_recurse(&dict, &entry);
    const char* key = nullptr;
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    if (!key || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) continue;
    dbus_message_iter_recurse(&entry, &variant);
    int type = dbus_message_iter_get_arg_type(&variant);
    if (type == DBUS_TYPE_STRING && (std::strcmp(key, "Name") == 0 || std::strcmp(key, "Description") == 0)) {
      const char* text = nullptr;
      dbus_message_iter_get_basic(&variant, &text);
      (key[0] == 'N' ? item.name : item.description) = text ? text : "";
      ++taken;
    } else if (type == DBUS_TYPE_INT32 && std::strcmp(key, "ChildCount") == 0) {
      dbus_int32_t count = 0;
      dbus_message_iter_get_basic(&variant, &count);
      item.childCount = count;
      ++taken;
    }
  }
  return taken == 3;
}
}  // namespace

void ApplicationTree::Reads::apply() {
  // A toolkit that does not answer GetAll in full (Qt) is asked for each property, all calls in
  // flight.
  struct Each {
    size_t name, description, count;
  };
  std::vector<std::optional<Each>> each(reads_.size());
  std::vector<Item> taken(reads_.size());  // what GetAll gave
  for (size_t i = 0; i < reads_.size(); ++i) {
    CallBatch& batch = reads_[i]->batch;
    if (takeProperties(batch.reply(reads_[i]->properties), taken[i]) || !batch.reply(reads_[i]->role)) continue;
    each[i] = Each{batch.property(kAccessibleInterface, "Name"), batch.property(kAccessibleInterface, "Description"),
                   batch.property(kAccessibleInterface, "ChildCount")};
  }
  for (size_t i = 0; i < reads_.size(); ++i) {
    auto& r = reads_[i];
    tree_.staleItems_.erase(r->path);
    tree_.unread_.erase(r->path);
    auto role = r->batch.uint(r->role);
    if (!role) {  // gone
      tree_.erase(r->path);
      continue;
    }
    Item& item = tree_.items_[r->path];
    item.role = static_cast<AtspiRole>(*role);
    if (each[i]) {
      item.name = r->batch.string(each[i]->name).value_or("");
      item.description = r->batch.string(each[i]->description).value_or("");
      item.childCount = r->batch.integer(each[i]->count).value_or(-1);
    } else {
      item.name = std::move(taken[i].name);
      item.description = std::move(taken[i].description);
      item.childCount = taken[i].childCount;
    }
    DBusMessageIter iter;
    DBusMessage* states = r->batch.reply(r->states);
    bool listed = states && dbus_message_iter_init(states, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY;
    item.states = listed ? stateBits(iter) : 0;
  }
  reads_.clear();
}

void ApplicationTree::setChildren(const std::string& parent, std::vector<std::string> paths) {
  std::unordered_set<std::string> kept(paths.begin(), paths.end());
  if (auto old = children_.find(parent); old != children_.end()) {
    for (const auto& path : old->second) {
      auto item = items_.find(path);
      if (!kept.count(path) && item != items_.end() && item->second.parent == parent) erase(path);
    }
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    auto [item, added] = items_.try_emplace(paths[i]);
    item->second.parent = parent;
    item->second.index = static_cast<int>(i);
    if (added) (partial_ ? unread_ : staleItems_).insert(paths[i]);
  }
  if (auto item = items_.find(parent); item != items_.end()) item->second.childCount = static_cast<int>(paths.size());
  children_[parent] = std::move(paths);
}

void ApplicationTree::erase(const std::string& path) {
  std::vector<std::string> pending{path};
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();
    if (auto it = children_.find(current); it != children_.end()) {
      for (auto& child : it->second) {
        auto item = items_.find(child);
        if (item != items_.end() && item->second.parent == current) pending.push_back(std::move(child));
      }
      children_.erase(it);
    }
    items_.erase(current);
    incomplete_.erase(current);
    staleItems_.erase(current);
    unread_.erase(current);
    changedChildren_.erase(current);
    confirmed_.erase(current);
  }
}

bool ApplicationTree::parse(DBusMessage* reply) {
  DBusMessageIter iter, list;
  if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) return false;
  const char* signature = dbus_message_get_signature(reply);
  if (!signature || std::strcmp(signature + 1, kCacheItemSignature) != 0) return false;
  dbus_message_iter_recurse(&iter, &list);
  while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&list, &field);
    std::string path = objectPath(field);
    dbus_message_iter_next(&field);  // application
    Item item;
    // The application's own parent is the desktop, on another bus: no parent in this tree.
    bool parentHere = busName_ == referenceBus(field);
    item.parent = objectPath(field);
    if (!parentHere) item.parent.clear();
    dbus_int32_t number = 0;
    dbus_message_iter_get_basic(&field, &number);
    item.index = number;
    dbus_message_iter_next(&field);
    dbus_message_iter_get_basic(&field, &number);
    item.childCount = number;
    dbus_message_iter_next(&field);
    dbus_message_iter_next(&field);  // interfaces
    item.name = basicString(field);
    dbus_uint32_t role = 0;
    dbus_message_iter_get_basic(&field, &role);
    item.role = static_cast<AtspiRole>(role);
    dbus_message_iter_next(&field);
    item.description = basicString(field);
    item.states = stateBits(field);
    items_.insert_or_assign(std::move(path), std::move(item));
    dbus_message_iter_next(&list);
  }
  return true;
}

// Children sorted by their index in the parent; a parent whose indices leave gaps is incomplete.
void ApplicationTree::order() {
  std::unordered_map<std::string, std::vector<std::pair<int, const std::string*>>> byParent;
  for (const auto& [path, item] : items_) {
    if (!item.parent.empty()) byParent[item.parent].emplace_back(item.index, &path);
  }
  for (auto& [parent, list] : byParent) {
    std::sort(list.begin(), list.end());
    auto& paths = children_[parent];
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].first != static_cast<int>(i)) incomplete_.insert(parent);
      paths.push_back(*list[i].second);
    }
  }
}

// ---- ApplicationTrees ------------------------------------------------------------------------

void deliverQueuedEvents() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

ApplicationTrees::ApplicationTrees() : listener_(atspi_event_listener_new(&ApplicationTrees::onEvent, this, nullptr)) {}

void ApplicationTrees::listen() {
  if (!listener_ || listening_) return;
  listening_ = true;
  // Trees read before the reports came in may have missed a change: they start again from the
  // root, and their whole tree is asked for (the application takes the ask for reports in before
  // this call, as the registry told it before answering us).
  for (auto& [busName, held] : trees_) {
    uint64_t lastUse = held.lastUse;
    held = Held{};
    held.tree = ApplicationTree::rooted(busName);
    held.lastUse = lastUse;
  }
  for (const char* type : kItemEvents) atspi_event_listener_register(listener_.get(), type, nullptr);
  atspi_event_listener_register(listener_.get(), kChildrenEvent, nullptr);
  atspi_event_listener_register(listener_.get(), kBoundsEvent, nullptr);
}

void ApplicationTrees::beginRequest() {
  // Without reports a tree serves one request; the applications walked are remembered for when
  // reports are asked for.
  if (listening_) return;
  for (auto& [busName, held] : trees_) held.tree = ApplicationTree::rooted(busName);
}

ApplicationTrees::~ApplicationTrees() {
  if (!listener_ || !listening_) return;
  for (const char* type : kItemEvents) atspi_event_listener_deregister(listener_.get(), type, nullptr);
  atspi_event_listener_deregister(listener_.get(), kChildrenEvent, nullptr);
  atspi_event_listener_deregister(listener_.get(), kBoundsEvent, nullptr);
}

void ApplicationTrees::onEvent(AtspiEvent* event, void* self) {
  auto& trees = static_cast<ApplicationTrees*>(self)->trees_;
  const AtspiObject* source = event->source ? &event->source->parent : nullptr;
  if (source && source->app && source->app->bus_name && source->path) {
    auto it = trees.find(source->app->bus_name);
    if (it != trees.end()) {
      Report kind = Report::item;
      if (event->type && g_str_has_prefix(event->type, kChildrenEvent)) kind = Report::children;
      if (event->type && g_str_has_prefix(event->type, kBoundsEvent)) kind = Report::moved;
      report(it->second, kind, source->path);
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void ApplicationTrees::report(Held& held, Report kind, const std::string& path) {
  if (held.whole) held.reportedSince.emplace_back(kind, path);
  ApplicationTree& tree = *held.tree;
  switch (kind) {
    case Report::item:
      tree.itemChanged(path);
      break;
    case Report::children:
      tree.childrenChanged(path);
      break;
    case Report::moved:
      tree.moved(path);
      break;
  }
}

std::shared_ptr<ApplicationTree> ApplicationTrees::bringUpToDate(const std::string& busName) {
  if (!answers(busName)) {
    trees_.erase(busName);
    return nullptr;
  }
  deliverQueuedEvents();
  Held& tree = trees_.at(busName);
  tree.lastUse = ++uses_;
  tree.tree->forgetConfirmations();
  if (!tree.tree->refresh()) {
    // Too much changed: the whole tree is taken now, and one asked for before is not waited for.
    tree.whole.reset();
    tree.reportedSince.clear();
    tree.tree = ApplicationTree::take(busName);
    if (!tree.tree) {
      trees_.erase(busName);
      return nullptr;
    }
  }
  return tree.tree;
}

std::shared_ptr<ApplicationTree> ApplicationTrees::hold(const std::string& busName,
                                                       std::shared_ptr<ApplicationTree> tree) {
  if (!tree) return nullptr;
  if (trees_.size() >= kMostTrees) {
    trees_.erase(std::min_element(trees_.begin(), trees_.end(),
                                  [](auto& a, auto& b) { return a.second.lastUse < b.second.lastUse; }));
  }
  Held& held = trees_[busName];
  held = Held{};
  held.tree = tree;
  held.lastUse = ++uses_;
  return tree;
}

bool ApplicationTrees::takeWhole(const std::string& busName, Held& held, bool wait) {
  std::shared_ptr<ApplicationTree> tree;
  if (held.whole) {
    if (!wait && !dbus_pending_call_get_completed(held.whole.get())) return false;
    dbus_pending_call_block(held.whole.get());
    DBusMessagePtr reply(dbus_pending_call_steal_reply(held.whole.get()));
    held.whole.reset();
    if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
      tree = ApplicationTree::fromItems(busName, reply.get());
    }
  } else if (wait) {
    tree = ApplicationTree::take(busName);
  } else {
    return false;
  }
  auto reported = std::move(held.reportedSince);
  held.reportedSince.clear();
  if (!tree) {
    // Not asked again in the background: a long walk asks it when it needs the tree.
    held.wholeRefused = true;
    return false;
  }
  // So many reports came meanwhile (an application answers the first ask for reports with one for
  // every element) that reading them again would cost more than asking for the tree once more.
  if (!wait && reported.size() > kMostRereads) {
    askWhole(busName, held);
    return false;
  }
  // The answer shows the tree as it was when the application wrote it; what the application
  // reported since it was asked may be newer, and is read again.
  held.tree = std::move(tree);
  for (const auto& [kind, path] : reported) report(held, kind, path);
  return true;
}

std::shared_ptr<ApplicationTree> ApplicationTrees::current(const std::string& busName) {
  auto held = trees_.find(busName);
  if (held == trees_.end()) return hold(busName, ApplicationTree::take(busName));
  if (held->second.tree->partial()) {
    // A partial tree gives way to the whole one: the one on its way, else taken now.
    if (!takeWhole(busName, held->second, true)) {
      trees_.erase(held);
      return nullptr;
    }
  }
  return bringUpToDate(busName);
}

std::shared_ptr<ApplicationTree> ApplicationTrees::kept(const std::string& busName) {
  auto held = trees_.find(busName);
  if (held == trees_.end()) return nullptr;
  if (held->second.tree->partial() && !takeWhole(busName, held->second, false)) return nullptr;
  return bringUpToDate(busName);
}

std::shared_ptr<ApplicationTree> ApplicationTrees::forShortWalk(const std::string& busName) {
  auto held = trees_.find(busName);
  if (held == trees_.end()) return hold(busName, ApplicationTree::rooted(busName));
  if (held->second.tree->partial()) takeWhole(busName, held->second, false);
  return bringUpToDate(busName);
}

void ApplicationTrees::fillInBackground() {
  if (!listening_) return;
  for (auto& [busName, held] : trees_) {
    if (!held.tree->partial() || held.wholeRefused) continue;
    if (held.whole) {
      takeWhole(busName, held, false);
    } else {
      askWhole(busName, held);
    }
  }
}

void ApplicationTrees::askWhole(const std::string& busName, Held& held) {
  DBusConnection* bus = atspi_get_a11y_bus();
  DBusMessagePtr m = itemsCall(busName);
  DBusPendingCall* pending = nullptr;
  if (bus && m && dbus_connection_send_with_reply(bus, m.get(), &pending, atspi_calls::kCallTimeoutMs)) {
    held.whole.reset(pending);
  }
}

}  // namespace mirvane::linux_backend
