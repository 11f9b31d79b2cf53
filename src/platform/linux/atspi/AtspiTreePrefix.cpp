#include "platform/linux/atspi/AtspiTreePrefix.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiWalkReads.h"

namespace mirvane::linux_backend {
namespace {

using atspi_calls::CallBatch;
using atspi_calls::kAccessibleInterface;
using ChildrenCheck = ApplicationTree::ChildrenCheck;

// Each round confirms or reads at least one more element, so a walk ends; this bounds it anyway
// against an application whose children change under every round.
constexpr int kMostRounds = 64;
// From this many children on, an element is asked for the children the walk can reach one by
// one: GTK builds a whole listing in time that grows with the square of its length.
constexpr int32_t kLongListing = 64;

// A children check in flight: a count of the children, their listing, or the first of them (in one
// collection search, or asked one by one where the application has no collection interface).
struct Check {
  enum Kind { count, list, first, firstByIndex } kind = list;
  std::string path;
  std::unique_ptr<CallBatch> batch;
  std::vector<size_t> calls;
  int32_t total = 0;    // the count a `first` check was sized by
  size_t reachable = 0;  // how many children the walk can reach
  size_t asked = 0;      // how many children a search asked for
};

}  // namespace

std::optional<std::vector<const ApplicationTree::Item*>> treePrefix(ApplicationTree& tree, const std::string& root,
                                                                   int maxDepth, size_t limit) {
  // What this walk learnt itself: elements whose children it confirmed, elements it read (their
  // count of children is fresh), elements that could not list their children (gone, or not
  // answering), which it does not enter, and counts that disagreed with the tree's listing.
  std::unordered_set<std::string> confirmed, read, unlisted;
  std::unordered_map<std::string, int32_t> countedAnew;
  bool searches = true;  // whether the application answers collection searches
  for (int round = 0; round < kMostRounds; ++round) {
    std::vector<const std::string*> walk;
    std::vector<std::pair<const std::string*, int>> pending{{&root, 0}};
    ApplicationTree::Reads reads(tree);
    std::vector<Check> checks;
    std::vector<std::string> childless;  // elements whose fresh count is 0
    auto send = [&](const std::string& path, Check::Kind kind, int32_t total) {
      Check c{kind, path, std::make_unique<CallBatch>(tree.busName(), path)};
      c.total = total;
      // The children can take at most the places the walk has left after their parent.
      c.reachable = limit - walk.size();
      if (kind == Check::count) {
        c.calls.push_back(c.batch->property(kAccessibleInterface, "ChildCount"));
      } else if (kind == Check::list) {
        c.calls.push_back(c.batch->call(kAccessibleInterface, "GetChildren"));
      } else {
        int32_t first = static_cast<int32_t>(std::min<size_t>(c.reachable, static_cast<size_t>(total)));
        if (searches) {
          // One call instead of one per child: each call costs the application more than finding
          // the next child.
          c.calls.push_back(c.batch->callWith(atspi_calls::kCollectionInterface, "GetMatches", [first](DBusMessageIter& args) {
            atspi_calls::appendCollectionSearch(args, 0, first, false);
          }));
          c.asked = static_cast<size_t>(first);
        } else {
          c.kind = Check::firstByIndex;
          for (int32_t i = 0; i < first; ++i) c.calls.push_back(c.batch->callWithInt(kAccessibleInterface, "GetChildAtIndex", i));
        }
      }
      checks.push_back(std::move(c));
    };
    while (!pending.empty() && walk.size() < limit) {
      auto [path, depth] = pending.back();
      pending.pop_back();
      walk.push_back(path);
      const ApplicationTree::Item* item = tree.find(*path);
      bool readBefore = read.count(*path) > 0;
      if (!item && !readBefore) {
        reads.add(*path);
        read.insert(*path);
      }
      // An element not read yet is entered in the next round; one read and still not in the
      // tree is gone.
      if (depth >= maxDepth || !item || unlisted.count(*path)) continue;
      if (!confirmed.count(*path)) {
        const auto* listing = tree.listing(*path);
        auto recount = countedAnew.find(*path);
        if (recount != countedAnew.end() || readBefore) {
          // The count is fresh (read by this walk): no check, only the children are asked.
          int32_t total = recount != countedAnew.end() ? recount->second : item->childCount;
          if (total <= 0) {
            if (!listing || !listing->empty()) childless.push_back(*path);
            confirmed.insert(*path);
            continue;
          }
          send(*path, total >= kLongListing ? Check::first : Check::list, total);
        } else if (listing && static_cast<int32_t>(listing->size()) < item->childCount) {
          send(*path, Check::count, 0);  // the first of a long listing hold while the count does
        } else {
          ChildrenCheck check = tree.childrenCheck(*path);
          if (check == ChildrenCheck::none) confirmed.insert(*path);
          else send(*path, check == ChildrenCheck::count ? Check::count : Check::list, 0);
        }
      }
      if (const auto* children = tree.listing(*path)) {
        for (auto it = children->rbegin(); it != children->rend(); ++it) pending.emplace_back(&*it, depth + 1);
      }
    }
    if (reads.empty() && checks.empty() && childless.empty()) {
      std::vector<const ApplicationTree::Item*> items;
      items.reserve(walk.size());
      for (const auto* path : walk) items.push_back(tree.find(*path));
      return items;
    }
    // Every call of the round is in flight; the answers change the tree only from here on.
    reads.apply();
    for (const auto& path : childless) tree.listed(path, {});
    for (auto& c : checks) {
      if (c.kind == Check::count) {
        auto count = c.batch->integer(c.calls.front());
        const auto* listing = tree.listing(c.path);
        const auto* item = tree.find(c.path);
        // The first children of a long listing hold while the count does, as far as they reach.
        bool first = listing && item && static_cast<int32_t>(listing->size()) < item->childCount;
        bool holds = count && listing && item &&
                     (first ? tree.firstHold(c.path, *count) &&
                                  listing->size() >= std::min(c.reachable, static_cast<size_t>(*count))
                            : tree.childrenCounted(c.path, *count) != nullptr);
        if (holds) confirmed.insert(c.path);
        else if (count) countedAnew[c.path] = *count;
        else unlisted.insert(c.path);
        continue;
      }
      if (c.kind == Check::list) {
        DBusMessage* reply = c.batch->reply(c.calls.front());
        if (!reply) {
          unlisted.insert(c.path);
          continue;
        }
        auto paths = tree.childPaths(reply);
        if (!paths) return std::nullopt;
        tree.listed(c.path, std::move(*paths));
      } else if (c.kind == Check::first) {
        DBusMessage* reply = c.batch->reply(c.calls.front());
        if (!reply) {
          // An application that answered, with an error, has no collection interface: the next
          // round asks for the children one by one.
          if (atspi_calls::unanswering::contains(tree.busName())) unlisted.insert(c.path);
          else searches = false;
          continue;
        }
        auto paths = tree.childPaths(reply);
        if (!paths) return std::nullopt;
        if (paths->size() != c.asked) {
          unlisted.insert(c.path);
          continue;
        }
        tree.listedFirst(c.path, std::move(*paths), c.total);
      } else {
        std::vector<std::string> paths;
        for (size_t call : c.calls) {
          DBusMessage* reply = c.batch->reply(call);
          if (!reply) break;
          auto path = tree.childPath(reply);
          if (!path) return std::nullopt;
          paths.push_back(std::move(*path));
        }
        if (paths.size() != c.calls.size()) {
          unlisted.insert(c.path);
          continue;
        }
        tree.listedFirst(c.path, std::move(paths), c.total);
      }
      confirmed.insert(c.path);
      countedAnew.erase(c.path);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::vector<AxValue>>> treePrefixValues(ApplicationTree& tree, const std::string& root,
                                                                  int maxDepth, size_t limit,
                                                                  const std::vector<std::string_view>& attributes) {
  for (auto name : attributes) {
    if (name != ax::kRole && name != ax::kTitle && name != ax::kDescription && name != ax::kEnabled &&
        name != ax::kFocused) {
      return std::nullopt;
    }
  }
  auto items = treePrefix(tree, root, maxDepth, limit);
  if (!items) return std::nullopt;
  std::vector<std::vector<AxValue>> values;
  values.reserve(items->size());
  for (const auto* item : *items) {
    auto& row = values.emplace_back(attributes.size());
    for (size_t i = 0; item && i < attributes.size(); ++i) {
      if (auto value = valueFromItem(*item, attributes[i])) row[i] = std::move(*value);
    }
  }
  return values;
}

}  // namespace mirvane::linux_backend
