#pragma once
// One application's accessible tree as the application's own cache lists it, taken in one call and
// then kept current across requests: the application's events mark the elements whose names, role
// or states changed, and the next use of the tree reads again only those; an element that moved
// has its siblings listed again. Which children an element
// has is not vouched for by events (GTK packs widgets into its boxes without reporting it), so a
// walk checks them: all below where it enters the tree in one collection search where the
// application answers one (confirmBelow), else with each element itself (see ChildrenCheck), and
// tells the tree what it found.
// A tree may also start from the application's root alone and hold only what short walks read
// (taking the whole tree costs a large application a quarter of a second, during which it answers
// nothing else). ApplicationTrees holds one tree per application walked so far.
#include <dbus/dbus.h>

#include <atspi/atspi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/atspi/AtspiHandles.h"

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
    // Read once, when a walk first asks for it: the identifier a developer gives an element
    // stays with it, and applications report no change of it.
    std::optional<std::string> identifier;
  };

  // The tree of the application on `busName`, or null when it does not answer GetItems (another
  // toolkit) or answers in another form.
  static std::shared_ptr<ApplicationTree> take(const std::string& busName);
  // A tree that knows only the application's root: walks list and read the elements they need
  // (see AtspiTreePrefix), and elements listed but never read stay unread, not stale.
  static std::shared_ptr<ApplicationTree> rooted(const std::string& busName);
  // Whether the tree holds only what walks read, not the whole tree as the application lists it.
  bool partial() const { return partial_; }
  // The tree in a GetItems reply of the application on `busName`; null when it has another form.
  static std::shared_ptr<ApplicationTree> fromItems(const std::string& busName, DBusMessage* reply);

  const std::string& busName() const { return busName_; }
  // The element's item; null when the tree does not hold it or it changed since it was read.
  const Item* find(const std::string& path) const;
  static bool has(const Item& item, AtspiStateType state) { return (item.states >> state) & 1; }
  // Enabled as StateSet::enabled() tells it.
  static bool enabled(const Item& item) { return has(item, ATSPI_STATE_ENABLED) || has(item, ATSPI_STATE_SENSITIVE); }
  // The paths of the children in order as the tree was taken; null when the listing is not
  // complete (a parent whose children the application keeps out of its cache).
  const std::vector<std::string>* children(const std::string& path) const;
  // The children as last listed, whether or not their items were read since (only the first of
  // them, after listedFirst); null when never listed.
  const std::vector<std::string>* listing(const std::string& path) const;

  // How a walk learns an element's children. `none`: from the tree alone, for an element of a kind
  // that holds no children and holds none. `count`: the tree's listing holds while the element's
  // count of children matches it and no change was reported; for long listings, which GTK builds
  // in time that grows with the square of their length. `list`: the element lists them.
  enum class ChildrenCheck { none, count, list };
  ChildrenCheck childrenCheck(const std::string& path) const;
  // The tree's listing of the element's children when it holds `count` of them; else null.
  const std::vector<std::string>* childrenCounted(const std::string& path, int32_t count) const;

  // The paths in a GetChildren reply; nothing when it is not such a list or a child lives in
  // another process (an embedded plug), whose elements are not in this tree.
  std::optional<std::vector<std::string>> childPaths(DBusMessage* reply) const;
  // The path in a GetChildAtIndex reply; nothing when it is not a reference to this application.
  std::optional<std::string> childPath(DBusMessage* reply) const;
  // An element's children as it listed them: elements new to the tree are read at the next
  // refresh, and those no longer there leave it.
  void listed(const std::string& parent, std::vector<std::string> paths);
  // The first of an element's `count` children, asked one by one (a long listing costs GTK time
  // that grows with the square of its length). The tree serves such a listing to short walks
  // only (see listing); children() does not vouch for it.
  void listedFirst(const std::string& parent, std::vector<std::string> paths, int32_t count);
  // Whether the first children listed so hold: the element still has `count` children and
  // reported no change of them.
  bool firstHold(const std::string& parent, int32_t count) const;
  // The element's identifier as the element answered it.
  void identified(const std::string& path, std::string identifier);
  // What the application's events said: an element's name, role, description or states changed,
  // or its children did.
  void itemChanged(const std::string& path);
  void childrenChanged(const std::string& path);
  // An element's bounds changed: it may have moved among its siblings, so its parent's children
  // are listed again.
  void moved(const std::string& path);
  // Asks the application for every element below `path` in one collection search; when they are
  // the elements the tree lists there, in the same order, the listings below it hold (children
  // checks answer `none`) until forgetConfirmations. GTK packs and reorders the children of its
  // boxes without reporting it, so without this each listing would be asked for on its own.
  void confirmBelow(const std::string& path);
  // A new request: what confirmBelow showed is asked again.
  void forgetConfirmations();
  // Reads again what changed, all calls in flight at once. False when so much changed that
  // taking the whole tree again is cheaper.
  bool refresh();

  // Reads of elements' role, names, states and count of children, all sent before any reply is
  // awaited; the tree takes in the answers at `apply` (an element that does not answer its role
  // is gone).
  class Reads {
   public:
    explicit Reads(ApplicationTree& tree) : tree_(tree) {}
    void add(const std::string& path);
    bool empty() const { return reads_.empty(); }
    void apply();

   private:
    struct Read;
    ApplicationTree& tree_;
    std::vector<std::shared_ptr<Read>> reads_;
  };

 private:
  bool parse(DBusMessage* reply);
  // The element's children as last listed, when as many as its count says, whether or not the
  // application's cache vouches for them.
  const std::vector<std::string>* held(const std::string& path) const;
  // The paths below the element in walk order (depth first, pre-order) as the tree lists them;
  // nothing when a listing on the way is not complete.
  std::optional<std::vector<std::string>> descendants(const std::string& path) const;
  void order();
  void setChildren(const std::string& parent, std::vector<std::string> paths);
  void erase(const std::string& path);

  std::string busName_;
  std::unordered_map<std::string, Item> items_;
  std::unordered_map<std::string, std::vector<std::string>> children_;
  std::unordered_set<std::string> incomplete_;
  // Elements new to the tree, or changed since they were read.
  std::unordered_set<std::string> staleItems_;
  // Elements whose children changed since they were listed.
  std::unordered_set<std::string> changedChildren_;
  // In a partial tree: elements listed but never read.
  std::unordered_set<std::string> unread_;
  bool partial_ = false;
  // Elements whose listings a collection search confirmed in this request, and elements below
  // which one was asked for (once per request, also when the answer disagreed).
  std::unordered_set<std::string> confirmed_, searchedBelow_;
  bool searches_ = true;  // whether the application answers collection searches
};

// The trees of the applications walked so far, each brought up to date when a walk starts.
class ApplicationTrees {
 public:
  ApplicationTrees();
  ~ApplicationTrees();
  ApplicationTrees(const ApplicationTrees&) = delete;
  ApplicationTrees& operator=(const ApplicationTrees&) = delete;

  // Starts taking in the applications' reports of changes, which keep trees current between
  // requests. Until then a tree serves one request only. Applications answer the first report
  // asked of them with a report about every element they have (a third of a second for a few
  // thousand), so this is begun where nothing waits for them.
  void listen();
  // A new request begins.
  void beginRequest();
  // The whole tree of the application on `busName` as it stands now; null when the application
  // does not list its tree or does not answer.
  std::shared_ptr<ApplicationTree> current(const std::string& busName);
  // The same, but only when the whole tree is kept already: null instead of taking it.
  std::shared_ptr<ApplicationTree> kept(const std::string& busName);
  // The tree for a short walk (a few hundred elements) as it stands now: the kept one, or for an
  // application no request walked before, a partial tree that short walks fill as far as they
  // go. Null when the application does not answer.
  std::shared_ptr<ApplicationTree> forShortWalk(const std::string& busName);
  // Asks the applications that have only a partial tree for their whole tree without waiting for
  // it, and keeps the whole trees that came meanwhile: run while no request is served, so that
  // the next long walk finds the tree kept.
  void fillInBackground();

 private:
  static void onEvent(AtspiEvent* event, void* self);
  // The held tree brought up to date; null (and dropped) when the application does not answer.
  std::shared_ptr<ApplicationTree> bringUpToDate(const std::string& busName);
  std::shared_ptr<ApplicationTree> hold(const std::string& busName, std::shared_ptr<ApplicationTree> tree);

  // What an application reported about one element, kept while its whole tree is on its way.
  enum class Report { item, children, moved };
  struct Held {
    std::shared_ptr<ApplicationTree> tree;
    uint64_t lastUse = 0;
    // For a partial tree: the whole tree asked for in the background, and what the application
    // reported since it was asked, which the answer may not show yet.
    DBusPendingCallPtr whole;
    std::vector<std::pair<Report, std::string>> reportedSince;
    bool wholeRefused = false;  // the application answered GetItems with an error
  };
  // Takes the whole tree of a partial one in: from the answer asked in the background (waiting
  // for it when `wait`), or asked now. False when there is no answer to take in (yet).
  bool takeWhole(const std::string& busName, Held& held, bool wait);
  // Asks for the whole tree without waiting for it.
  void askWhole(const std::string& busName, Held& held);
  static void report(Held& held, Report kind, const std::string& path);
  GObjectPtr<AtspiEventListener> listener_;
  bool listening_ = false;
  std::unordered_map<std::string, Held> trees_;
  uint64_t uses_ = 0;
};

// Delivers the accessibility events that queued since the last call.
void deliverQueuedEvents();

}  // namespace mirvane::linux_backend
