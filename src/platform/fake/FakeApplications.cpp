#include "platform/fake/FakeApplications.h"

namespace mirvane::fake {

std::optional<std::vector<AppFolderEntry>> FakeAppFolders::contents(const std::string& folder) {
  auto it = entries.find(folder);
  if (it == entries.end()) return std::nullopt;
  std::vector<AppFolderEntry> out;
  for (const auto& name : it->second) {
    AppFolderEntry entry{folder + "/" + name, "", name};
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
      entry.extension = name.substr(dot + 1);
      entry.name = name.substr(0, dot);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

LaunchReport FakeLauncher::openApplication(const std::string& bundlePath, int64_t waitMicros) {
  opened.push_back(bundlePath);
  auto it = outcomes.find(bundlePath);
  Outcome outcome = it != outcomes.end()
                        ? it->second
                        : Outcome{0, std::nullopt, "The application at “" + bundlePath + "” could not be found."};
  if (outcome.delayMicros > waitMicros) {
    clock_.advance(waitMicros);
    return {};
  }
  clock_.advance(outcome.delayMicros);
  if (outcome.processId && !outcome.error && onLaunched) onLaunched(bundlePath, *outcome.processId);
  return {true, outcome.processId, outcome.error};
}

}  // namespace mirvane::fake
