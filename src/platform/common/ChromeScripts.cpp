#include "platform/common/ChromeScripts.h"

#include <cstdio>

namespace mirvane::chrome_scripts {
namespace {

template <typename... Parts>
std::string join(const Parts&... parts) {
  std::string out;
  (out.append(parts), ...);
  return out;
}

}  // namespace

std::string escapeForAppleScript(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  // One pass does both steps in their order: a backslash never turns into a quote, nor back.
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string jsonStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string setUrl(int64_t tabId, std::string_view url) {
  const std::string id = std::to_string(tabId);
  return join(kSetUrlHead, id, kSetUrlTo, escapeForAppleScript(url), kSetUrlReturn, id, kSetUrlTail);
}

std::string tabIdProbe(int64_t tabId) { return join(kTabIdHead, std::to_string(tabId), kTabIdTail); }

std::string newTab(std::string_view url) { return join(kNewTabHead, escapeForAppleScript(url), kNewTabTail); }

std::string titleAndUrl(int64_t tabId) { return join(kTitleUrlHead, std::to_string(tabId), kTitleUrlTail); }

std::string readyState(int64_t tabId) { return join(kTabJsHead, std::to_string(tabId), kReadyStateTail); }

std::string tabJavaScript(int64_t tabId, std::string_view javaScript) {
  return join(kTabJsHead, std::to_string(tabId), kTabJsMiddle, escapeForAppleScript(javaScript), kTabJsTail);
}

std::string pageStructureJs(bool contentOnly, int64_t maxResults) {
  return join(kStructureHead, std::string_view(contentOnly ? "true" : "false"), kStructureMiddle,
              std::to_string(maxResults), kStructureTail);
}

std::string clickJs(std::string_view text, std::optional<int64_t> markId) {
  return join(kClickHead, jsonStringLiteral(text), kClickId,
              markId ? std::to_string(*markId) : std::string("null"), kClickTail);
}

}  // namespace mirvane::chrome_scripts
