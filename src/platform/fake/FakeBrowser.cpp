#include "platform/fake/FakeBrowser.h"

namespace mirvane::fake {
namespace {

BrowserFailure noSuchTab(int64_t tabId) { return BrowserFailure{BrowserFailure::Kind::noSuchTab, "", tabId}; }

}  // namespace

FakeBrowser::Tab* FakeBrowser::findTab(int64_t tabId) {
  for (auto& tab : tabs)
    if (tab.tabId == tabId) return &tab;
  return nullptr;
}

const BrowserFailure* FakeBrowser::enter(const std::string& operation, int64_t tabId, const std::string& text) {
  calls.push_back(operation + " " + std::to_string(tabId) + " " + text);
  auto it = failing.find(operation.substr(0, operation.find('+')));
  return it == failing.end() ? nullptr : &it->second;
}

std::optional<BrowserFailure> FakeBrowser::blocked(const Tab& tab) const {
  if (tab.crashed) return BrowserFailure{BrowserFailure::Kind::crashed, "", tab.tabId, std::nullopt};
  if (tab.dialog) return BrowserFailure{BrowserFailure::Kind::dialogOpen, "", tab.tabId, tab.dialog};
  return std::nullopt;
}

BrowserOutcome<Navigation> FakeBrowser::navigate(const browser_command::SetUrl& command) {
  if (auto failure = enter("navigate", command.tabId, command.url)) return *failure;
  Tab* tab = findTab(command.tabId);
  if (!tab) return noSuchTab(command.tabId);
  if (!navigationsStart) return Navigation{false, tab->url, std::nullopt};
  if (auto reason = errorTexts.find(command.url); reason != errorTexts.end())
    return Navigation{true, command.url, reason->second};
  tab->url = command.url;
  tab->crashed = false;  // a new page comes in a new renderer
  return Navigation{true, command.url, std::nullopt};
}

BrowserOutcome<Done> FakeBrowser::probeTab(const browser_command::ProbeTab& command) {
  if (auto failure = enter("probeTab", command.tabId, "")) return *failure;
  if (!findTab(command.tabId)) return noSuchTab(command.tabId);
  return Done{};
}

BrowserOutcome<OpenedTab> FakeBrowser::openTab(const browser_command::NewTab& command) {
  if (auto failure = enter("openTab", 0, command.url)) return *failure;
  tabs.push_back(Tab{nextTabId++, "", "about:blank"});
  const int64_t tabId = tabs.back().tabId;
  auto navigation = navigate({tabId, command.url});
  if (!navigation.ok()) return navigation.failure();
  return OpenedTab{tabId, navigation.value()};
}

BrowserOutcome<std::vector<BrowserTab>> FakeBrowser::listTabs(const browser_command::ListTabs&) {
  if (auto failure = enter("listTabs", 0, "")) return *failure;
  std::vector<BrowserTab> listed;
  for (const auto& tab : tabs) listed.push_back({tab.tabId, tab.title, tab.url});
  return listed;
}

BrowserOutcome<std::optional<int64_t>> FakeBrowser::singleTab(const browser_command::SingleTab&) {
  if (auto failure = enter("singleTab", 0, "")) return *failure;
  return tabs.size() == 1 ? std::optional<int64_t>(tabs[0].tabId) : std::nullopt;
}

BrowserOutcome<PageTitle> FakeBrowser::titleAndUrl(const browser_command::TitleAndUrl& command) {
  if (auto failure = enter("titleAndUrl", command.tabId, "")) return *failure;
  const Tab* tab = findTab(command.tabId);
  if (!tab) return noSuchTab(command.tabId);
  return PageTitle{tab->title, tab->url};
}

BrowserOutcome<std::string> FakeBrowser::readyState(const browser_command::ReadyState& command) {
  if (auto failure = enter("readyState", command.tabId, command.waitMillis ? std::to_string(command.waitMillis) : ""))
    return *failure;
  while (!readyAnswers.empty()) {
    auto answer = readyAnswers.front();
    readyAnswers.pop_front();
    const bool stillLoading = answer.ok() ? answer.value() != "complete"
                                          : answer.failure().kind == BrowserFailure::Kind::timedOut;
    if (command.waitMillis == 0 || !stillLoading) return answer;
  }
  const Tab* tab = findTab(command.tabId);
  if (!tab) return noSuchTab(command.tabId);
  if (auto reason = blocked(*tab)) return *reason;
  return tab->readyState;
}

BrowserOutcome<std::string> FakeBrowser::runPageScript(const browser_command::RunPageScript& command) {
  const std::string operation = command.userGesture ? "runPageScript+gesture" : "runPageScript";
  if (auto failure = enter(operation, command.tabId, command.javaScript)) return *failure;
  Tab* tab = findTab(command.tabId);
  if (!tab) return noSuchTab(command.tabId);
  if (auto reason = blocked(*tab)) return *reason;
  if (auto opens = dialogsOpenedBy.find(command.javaScript); opens != dialogsOpenedBy.end()) {
    tab->dialog = opens->second;
    return BrowserFailure{BrowserFailure::Kind::dialogOpened, "", tab->tabId, tab->dialog};
  }
  auto answer = pageAnswers.find(command.javaScript);
  return answer == pageAnswers.end() ? std::string() : answer->second;
}

BrowserOutcome<Done> FakeBrowser::activateTab(const browser_command::ActivateTab& command) {
  if (auto failure = enter("activateTab", command.tabId, "")) return *failure;
  if (!findTab(command.tabId)) return noSuchTab(command.tabId);
  activeTabId = command.tabId;
  return Done{};
}

BrowserOutcome<JavaScriptDialog> FakeBrowser::handleDialog(const browser_command::HandleDialog& command) {
  const std::string answer = (command.accept ? "accept " : "dismiss ") + command.promptText.value_or("");
  if (auto failure = enter("handleDialog", command.tabId, answer)) return *failure;
  Tab* tab = findTab(command.tabId);
  if (!tab) return noSuchTab(command.tabId);
  if (!tab->dialog) return BrowserFailure{BrowserFailure::Kind::noDialog, "", tab->tabId, std::nullopt};
  JavaScriptDialog closed = *tab->dialog;
  tab->dialog.reset();
  return closed;
}

}  // namespace mirvane::fake
