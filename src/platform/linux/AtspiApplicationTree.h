#pragma once
// One application's accessible tree as the application's own cache lists it, taken in one call and
// then kept current across requests: the application's events mark what changed, and the next use
// of the tree reads again only that. ApplicationTrees holds one per application walked so far.
#include <atspi/atspi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mirvane::linux_backend {

class ApplicationTree {
 public:
  struct Item {
    std::string parent;
    int index = -1;
    int childCount = -1;
    AtspiRole role = ATSPI_ROLE_INVALID;
    std::string name;
    std::string description;
    uint64_t states = 0;
  };

  // The tree of the application on `busName`, or null when it does not answer GetItems (another
  // toolkit) or answers in another form.
  static std::shared_ptr<ApplicationTree> take(const std::string& busName);

  const std::string& busName() const { return busName_; }
  // The element's item; null when the tree does not hold it or it changed since it was read.
  const Item* find(const std::string& path) const;
  static bool has(const Item& item, AtspiStateType state) { return (item.states >> state) & 1; }
  // The paths of the children in order; null when the listing is not complete (a parent whose
  // children the application keeps out of its cache) or changed since it was read, so that the
  // caller asks the element itself.
  const std::vector<std::string>* children(const std::string& path) const;

  // What the application's events said: an element's own attributes changed (name, role,
  // description, states), or its children did.
  void itemChanged(const std::string& path);
  void childrenChanged(const std::string& path);
  // Reads again what changed, all calls of one level of the tree in flight at once. False when
  // so much changed that taking the whole tree again is cheaper.
  bool refresh();

 private:
  bool parse(struct DBusMessage* reply);
  void order();
  void setChildren(const std::string& parent, std::vector<std::string> paths);
  void erase(const std::string& path);

  std::string busName_;
  std::unordered_map<std::string, Item> items_;
  std::unordered_map<std::string, std::vector<std::string>> children_;
  std::unordered_set<std::string> incomplete_;
  // Changed since read: elements' own attributes, and elements' children.
  std::unordered_set<std::string> staleItems_;
  std::unordered_set<std::string> staleChildren_;
};

// The trees of the applications walked so far, each brought up to date when a walk starts.
class ApplicationTrees {
 public:
  ApplicationTrees();
  ~ApplicationTrees();
  ApplicationTrees(const ApplicationTrees&) = delete;
  ApplicationTrees& operator=(const ApplicationTrees&) = delete;

  // The tree of the application on `busName` as it stands now; null when the application does
  // not list its tree or does not answer.
  std::shared_ptr<const ApplicationTree> current(const std::string& busName);

 private:
  static void onEvent(AtspiEvent* event, void* self);

  struct Held {
    std::shared_ptr<ApplicationTree> tree;
    uint64_t lastUse = 0;
  };
  AtspiEventListener* listener_ = nullptr;
  std::unordered_map<std::string, Held> trees_;
  uint64_t uses_ = 0;
};

// Delivers the accessibility events that queued since the last call.
void deliverQueuedEvents();

}  // namespace mirvane::linux_backend
