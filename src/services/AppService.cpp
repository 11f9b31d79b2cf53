#include "services/AppService.h"

#include <algorithm>
#include <unordered_set>

#include "rpc/HelperError.h"
#include "base/Text.h"

namespace mirvane {
namespace {

constexpr char kBundleExtension[] = "app";
constexpr char kKind[] = "macos-app";
constexpr char kSource[] = "applications";
// Always searched after the platform's folders, whatever they are.
constexpr char kFixedFolder[] = "/Applications";
constexpr int64_t kFindCandidateCap = 5000;
constexpr int64_t kLaunchWaitMicros = 8'000'000;
constexpr char kTargetRequired[] = "id or query required";

Json record(const AppFolderEntry& entry) {
  return Json{{"id", entry.name},     {"displayName", entry.name}, {"kind", kKind},
              {"launchTarget", entry.path}, {"source", kSource},   {"path", entry.path}};
}

// The last path component without its extension.
std::string bundleNameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = last.find_last_of('.');
  if (dot != std::string::npos && dot > 0) last.erase(dot);
  return last;
}

}  // namespace

AppService::Listing AppService::list(int64_t maxResults) {
  std::vector<std::string> folders = platform_.appFolders.applicationFolders();
  folders.emplace_back(kFixedFolder);

  Json records = Json::array();
  std::unordered_set<std::string> taken;
  for (const auto& folder : folders) {
    auto entries = platform_.appFolders.contents(folder);
    if (!entries) continue;  // an unreadable folder contributes nothing
    for (const auto& entry : *entries) {
      if (entry.extension != kBundleExtension) continue;
      // The first folder that holds a name wins; later copies are the same application.
      if (!taken.insert(entry.name).second) continue;
      records.push_back(record(entry));
    }
  }
  const auto total = static_cast<int64_t>(records.size());
  if (maxResults < total) records.erase(records.begin() + std::max<int64_t>(maxResults, 0), records.end());
  return {std::move(records), total};
}

Json AppService::find(const std::string& query, int64_t maxResults) {
  Json matches = Json::array();
  const auto cap = std::max<int64_t>(maxResults, 0);
  for (auto& candidate : list(kFindCandidateCap).apps) {
    if (static_cast<int64_t>(matches.size()) >= cap) break;
    if (text::containsCaseInsensitive(candidate["displayName"].get<std::string>(), query))
      matches.push_back(std::move(candidate));
  }
  return matches;
}

Json AppService::launch(const std::optional<std::string>& id, const std::optional<std::string>& query) {
  // An id given empty still wins over the query, and then fails as an empty target.
  const std::optional<std::string>& target = id ? id : query;
  if (!target || target->empty()) throw HelperError::invalidParams(kTargetRequired);

  Json matches = find(*target, 1);
  std::string path;
  std::string displayName;
  if (!matches.empty()) {
    path = matches[0]["path"].get<std::string>();
    // The bundle's own name, as it is on disk (a desktop entry's name is not its file name).
    displayName = matches[0]["displayName"].get<std::string>();
  } else {
    path = std::string(kFixedFolder) + "/" + *target + "." + kBundleExtension;
    displayName = bundleNameOf(path);
  }

  LaunchReport report = platform_.launcher.openApplication(path, kLaunchWaitMicros);
  if (report.completed && report.error) throw HelperError::failed(*report.error);
  const bool launched = report.completed && report.processId.has_value();
  return Json{{"launched", launched},
              {"kind", kKind},
              {"launchTarget", path},
              {"displayName", displayName},
              {"processId", launched ? *report.processId : 0}};
}

}  // namespace mirvane
