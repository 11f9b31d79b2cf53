#include "e2e/PageWitness.h"

#include "e2e/VirtualDesktop.h"
#include "platform/linux/browser/DevToolsBrowser.h"
#include "platform/linux/browser/DevToolsClient.h"
#include "platform/linux/browser/DevToolsEndpoint.h"

namespace mirvane::e2e {

using namespace std::chrono_literals;
using linux_backend::DevToolsError;

PageWitness::PageWitness() {
  auto search = linux_backend::findDevToolsEndpoint(VirtualDesktop::shared().display());
  if (!search.endpoint) return;
  port_ = search.endpoint->port;
  socket_ = std::make_unique<linux_backend::DevToolsSocket>(port_, search.endpoint->browserSocketPath, 5s,
                                                            [](const Json&) {});
}

PageWitness::~PageWitness() = default;

Json PageWitness::target(const std::string& tabId) {
  Json list = linux_backend::devToolsHttpGet(port_, "/json/list", 5s);
  for (const auto& target : list)
    if (std::to_string(linux_backend::tabIdForTarget(target.value("id", ""))) == tabId) return target;
  return nullptr;
}

std::optional<std::string> PageWitness::session(const std::string& tabId) {
  if (!socket_) return std::nullopt;
  Json found = target(tabId);
  if (!found.is_object()) return std::nullopt;
  Json attached = socket_->call("Target.attachToTarget", {{"targetId", found["id"]}, {"flatten", true}}, std::nullopt, 5s);
  return attached.value("sessionId", "");
}

Json PageWitness::history(const std::string& tabId) {
  auto sessionId = session(tabId);
  if (!sessionId) return nullptr;
  return socket_->call("Page.getNavigationHistory", Json::object(), *sessionId, 5s);
}

std::string PageWitness::committedUrl(const std::string& tabId) {
  Json entries = history(tabId);
  if (!entries.is_object()) return "";
  const auto index = entries.value("currentIndex", -1);
  if (index < 0 || index >= static_cast<int>(entries["entries"].size())) return "";
  return entries["entries"][index].value("url", "");
}

void PageWitness::crash(const std::string& tabId) {
  // No answer comes from a renderer that dies.
  if (auto sessionId = session(tabId)) socket_->post("Page.crash", Json::object(), *sessionId);
}

std::optional<Json> PageWitness::evaluate(const std::string& tabId, const std::string& expression,
                                          std::chrono::milliseconds timeout) {
  auto sessionId = session(tabId);
  if (!sessionId) return std::nullopt;
  try {
    Json answer = socket_->call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}},
                                *sessionId, timeout);
    if (!answer.contains("result")) return std::nullopt;
    return answer["result"].value("value", Json());
  } catch (const DevToolsError&) {
    return std::nullopt;
  }
}

}  // namespace mirvane::e2e
